// The kestrel-dvr command's logic against the simulator: output of each command and the exit
// code of each failure.
#include "dvr/DvrTool.h"
#include "core/VisibleText.h"
#include "files/SyntheticRecording.h"
#include "sim/SimulatedDvr.h"
#include "sim/Simulator.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <span>

using namespace kestrel;
using kestrel::dvr::DvrTool;

namespace {

// One simulated little-endian DVR with six files of 100 to 400 KiB and 40 system-log entries;
// every test runs the tool against it.
class DvrToolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sim::DvrConfig c;
        c.seed = 5;
        c.generation = sim::Generation::LittleEndian;
        c.fileCount = 6;
        c.minFileSize = 100 * 1024;
        c.maxFileSize = 400 * 1024;
        c.systemLogWritten = 40;
        sim::SimulatorConfig cfg;
        cfg.dvrs = { c };
        m_sim = std::make_unique<sim::Simulator>(cfg);
        // Port 0 lets the system pick a free port; target() reads back the one in use.
        ASSERT_TRUE(m_sim->start(QHostAddress(QHostAddress::LocalHost), 0));
        ASSERT_TRUE(m_dir.isValid());
    }

    // host:port of the only simulated DVR, in the form the tool takes as its target.
    QString target() const { return QStringLiteral("127.0.0.1:%1").arg(m_sim->port(0)); }
    sim::SimulatedDvr &dvr() { return m_sim->dvr(0); }

    /// Runs one command with the password in the environment; fills out and err.
    int run(QStringList args, const QByteArray &password = "1234")
    {
        // Cleared so each run's checks see only that run's output.
        out.clear();
        err.clear();
        QTextStream o(&out);
        QTextStream e(&err);
        DvrTool::Io io;
        io.out = &o;
        io.err = &e;
        // The password comes only from the environment; --password on the command line is a usage
        // error.
        io.hasPasswordInEnvironment = true;
        io.passwordFromEnvironment = password;
        // Shrinks the engine's intervals by a factor of 20 so waits and timeouts stay short in
        // tests.
        auto intervals = core::EngineIntervals {}.scaledDown(20);
        DvrTool tool(io, core::Settings::defaults(), intervals);
        // Every run logs in as admin.
        args.prepend(QStringLiteral("--user=admin"));
        const int rc = tool.run(args);
        // Flushed so the text is in out and err before the caller reads them.
        o.flush();
        e.flush();
        return rc;
    }

    // Reads the whole recording from the simulator, giving the bytes a download must match.
    QByteArray expectedBytes(const QString &name)
    {
        const auto &rec = dvr().recording(name);
        QByteArray bytes(static_cast<qsizetype>(rec.size()), '\0');
        // Lets the recording write straight into the QByteArray's storage.
        rec.read(0, std::as_writable_bytes(std::span(bytes.data(), static_cast<size_t>(bytes.size()))));
        return bytes;
    }

    std::unique_ptr<sim::Simulator> m_sim;
    QTemporaryDir m_dir;
    QString out;
    QString err;
};

} // namespace

TEST_F(DvrToolTest, InfoAndListAsTextAndJson)
{
    ASSERT_EQ(run({ QStringLiteral("info"), target() }), DvrTool::Ok) << err.toStdString();
    // The MAC is shown as six dash-separated pairs; mac6 in the JSON is its last three.
    EXPECT_TRUE(out.contains(QStringLiteral("02-7E-91-0A-1B-2C")));
    EXPECT_TRUE(out.contains(QStringLiteral("System ID : 1")));
    EXPECT_TRUE(out.contains(QStringLiteral("little-endian")));

    ASSERT_EQ(run({ QStringLiteral("info"), target(), QStringLiteral("--json") }), DvrTool::Ok);
    const auto info = QJsonDocument::fromJson(out.toUtf8()).object();
    EXPECT_EQ(info[QStringLiteral("mac6")].toString(), QStringLiteral("0A1B2C"));
    EXPECT_EQ(info[QStringLiteral("firmware")].toString(), QStringLiteral("2.1.3"));
    EXPECT_EQ(info[QStringLiteral("capabilities")].toInt(), 0x44);

    ASSERT_EQ(run({ QStringLiteral("list"), target() }), DvrTool::Ok);
    // One line per file, six files.
    EXPECT_EQ(out.count(QLatin1Char('\n')), 6);
    EXPECT_TRUE(out.contains(dvr().files()[2].name));

    ASSERT_EQ(run({ QStringLiteral("list"), target(), QStringLiteral("--json") }), DvrTool::Ok);
    const auto files = QJsonDocument::fromJson(out.toUtf8()).array();
    ASSERT_EQ(files.size(), 6);
    EXPECT_EQ(files[0].toObject()[QStringLiteral("name")].toString(), dvr().files()[0].name);
    // toInteger keeps sizes as 64-bit values.
    EXPECT_EQ(files[0].toObject()[QStringLiteral("size")].toInteger(), dvr().files()[0].size);
}

TEST_F(DvrToolTest, GetFetchesAndResumes)
{
    const QString name = dvr().files()[1].name;
    const QString path = m_dir.filePath(QStringLiteral("copy.lk3"));
    // 12,288-byte blocks; a file of at least 100 KiB takes several of them.
    ASSERT_EQ(run({ QStringLiteral("get"), target(), name, QStringLiteral("-o"), path, QStringLiteral("--block"),
                  QStringLiteral("12288") }),
        DvrTool::Ok)
        << err.toStdString();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray expected = expectedBytes(name);
    EXPECT_TRUE(f.readAll() == expected);
    f.close();
    // The progress written to err ends at 100%.
    EXPECT_TRUE(err.contains(QStringLiteral("100%")));

    // A partial file is continued from its end, not started again.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Leaves the first 50,000 bytes as a partial file.
    f.write(expected.left(50000));
    f.close();
    // Bytes the simulated DVR has sent so far, to measure what the resume costs.
    const qint64 before = dvr().fileBytesSent();
    ASSERT_EQ(run({ QStringLiteral("get"), target(), name, QStringLiteral("-o"), path }), DvrTool::Ok)
        << err.toStdString();
    // Only the missing bytes are sent: the file size minus 50,000.
    EXPECT_EQ(dvr().fileBytesSent() - before, expected.size() - 50000);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll() == expected);
    f.close();

    // The default output name is the DVR's file name in the current directory.
    const QString cwd = QDir::currentPath();
    // The working directory is restored before any check, so a failure cannot leave it changed for
    // later tests.
    QDir::setCurrent(m_dir.path());
    const int rc = run({ QStringLiteral("get"), target(), name });
    QDir::setCurrent(cwd);
    EXPECT_EQ(rc, DvrTool::Ok);
    EXPECT_TRUE(QFile::exists(m_dir.filePath(name)));
}

TEST_F(DvrToolTest, ExitCodesOfFailures)
{
    const QString path = m_dir.filePath(QStringLiteral("x"));
    // An unknown name fails with NoSuchFile before any output file is created.
    EXPECT_EQ(run({ QStringLiteral("get"), target(), QStringLiteral("NOSUCHFILE"), QStringLiteral("-o"), path }),
        DvrTool::NoSuchFile);
    EXPECT_FALSE(QFile::exists(path));

    // A wrong password is a login refusal with its own message.
    EXPECT_EQ(run({ QStringLiteral("info"), target() }, "wrong"), DvrTool::LoginRefused);
    EXPECT_TRUE(err.contains(QStringLiteral("Confirm the user ID or password")));

    // Makes the simulator answer a login with status 0x0400, which the tool reports as not
    // authorized.
    dvr().faults().loginStatus = 0x0400;
    EXPECT_EQ(run({ QStringLiteral("info"), target() }), DvrTool::LoginRefused);
    EXPECT_TRUE(err.contains(QStringLiteral("This ID is not authorized")));
    // Resets faults() so the next case sees a normal DVR.
    dvr().faults() = {};

    dvr().faults().tooManyUsers = true;
    EXPECT_EQ(run({ QStringLiteral("list"), target() }), DvrTool::TooManyUsers);
    dvr().faults() = {};

    const quint16 port = m_sim->port(0);
    // Stopping the simulator leaves the known port refusing connections.
    m_sim->stop();
    EXPECT_EQ(run({ QStringLiteral("info"), QStringLiteral("127.0.0.1:%1").arg(port) }), DvrTool::CannotConnect);
    EXPECT_TRUE(err.contains(QStringLiteral("Socket connection error")));

    // A command without a target is a usage error, as are a password on the command line, a zero
    // block size and the log kind audit.
    EXPECT_EQ(run({ QStringLiteral("info") }), DvrTool::Usage);
    EXPECT_EQ(run({ QStringLiteral("info"), target(), QStringLiteral("--password=x") }), DvrTool::Usage);
    EXPECT_EQ(
        run({ QStringLiteral("get"), target(), QStringLiteral("A"), QStringLiteral("--block=0") }), DvrTool::Usage);
    EXPECT_EQ(run({ QStringLiteral("log"), target(), QStringLiteral("audit") }), DvrTool::Usage);
}

TEST_F(DvrToolTest, TransferStoppedKeepsThePartialFile)
{
    const QString name = dvr().files()[2].name;
    const QString path = m_dir.filePath(QStringLiteral("part.lk3"));
    // With 8,192-byte blocks, three blocks make 24,576 bytes and four make 32,768, so the drop
    // comes during the fourth block.
    dvr().faults().dropAfterBytes = 30000;
    EXPECT_EQ(
        run({ QStringLiteral("get"), target(), name, QStringLiteral("-o"), path, QStringLiteral("--block=8192") }),
        DvrTool::TransferStopped);
    EXPECT_TRUE(err.contains(QStringLiteral("run again to resume")));
    const qint64 partial = QFileInfo(path).size();
    // Something was kept, but less than the whole file.
    EXPECT_GT(partial, 0);
    EXPECT_LT(partial, dvr().files()[2].size);

    // The drop fires once; the next run completes the file.
    ASSERT_EQ(run({ QStringLiteral("get"), target(), name, QStringLiteral("-o"), path }), DvrTool::Ok)
        << err.toStdString();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The resumed file matches the recording byte for byte.
    EXPECT_TRUE(f.readAll() == expectedBytes(name));
}

TEST_F(DvrToolTest, LogAsTextCsvAndJson)
{
    ASSERT_EQ(run({ QStringLiteral("log"), target(), QStringLiteral("system") }), DvrTool::Ok) << err.toStdString();
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 40);
    // The first 23 characters of each line hold its time, which sorts as text.
    EXPECT_LE(lines.first().left(23), lines.last().left(23)) << "oldest first";

    ASSERT_EQ(run({ QStringLiteral("log"), target(), QStringLiteral("system"), QStringLiteral("--csv") }), DvrTool::Ok);
    const QStringList rows = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // 40 entries plus the header row.
    ASSERT_EQ(rows.size(), 41);
    EXPECT_EQ(rows.first(), QStringLiteral("date,time,msec,level,type,code,value,text"));

    // --since keeps the entries from that time on.
    const QString middle = lines[20].left(19);
    ASSERT_EQ(run({ QStringLiteral("log"), target(), QStringLiteral("system"), QStringLiteral("--since"), middle,
                  QStringLiteral("--json") }),
        DvrTool::Ok);
    const auto entries = QJsonDocument::fromJson(out.toUtf8()).array();
    // Entries 20 to 39 give 20; one more is kept when the entry before them falls in the same
    // second, because the milliseconds are cut off.
    EXPECT_GE(entries.size(), 20);
    EXPECT_LE(entries.size(), 21);
    // Every kept entry is at or after the --since time.
    for (const auto &e : entries)
        EXPECT_GE(e.toObject()[QStringLiteral("time")].toString().left(19), middle);
}

TEST_F(DvrToolTest, DvrTextIsShownAsDataInPlainCsvAndJsonOutput)
{
    // Each case pairs raw bytes from the DVR with the escaped form the plain and CSV outputs must
    // show.
    const struct
    {
        QByteArray bytes; ///< as the DVR sends them
        QString shown; ///< as plain text and CSV show them
    } cases[] = {
        { "A\x1b]0;owned\x07", QStringLiteral("A\\x1b]0;owned\\x07") }, // ESC, OSC window title, BEL
        { "B\x1b[2J\x1b[31m", QStringLiteral("B\\x1b[2J\\x1b[31m") }, // CSI, seven-bit form
        { "C\x9b"
          "2J",
            QStringLiteral("C\\u009b2J") }, // CSI, eight-bit form (single byte)
        { "D\xc2\x9b"
          "2J",
            QStringLiteral("D\\u009b2J") }, // CSI, eight-bit form (UTF-8)
        { "E\x7f"
          "del",
            QStringLiteral("E\\x7fdel") },
        { "F\xe2\x80\xae"
          "exe",
            QStringLiteral("F\\u202eexe") }, // right-to-left override
        { "G\xe2\x81\xa7x\xe2\x81\xa9", QStringLiteral("G\\u2067x\\u2069") }, // isolates
        { QStringLiteral("Камера").toUtf8(), QStringLiteral("Камера") }, // valid non-Latin name
        { "Caf\xe9", QStringLiteral(u"Caf\u00e9") }, // single-byte Latin
        { "H\"q\\b\xf0\x9f\x93\xb7", QStringLiteral(u"H\"q\\b\U0001F4F7") }, // JSON's own escapes, outside the BMP
    };
    // New files start an hour after the last existing file and are spaced an hour apart, so each
    // gets its own hour.
    QDateTime hour = dvr().files().back().hour.addSecs(3600);
    std::vector<QString> names;
    for (const auto &c : cases) {
        sim::SimFile f;
        // Pads or cuts the bytes to 15 with '_'; fromLatin1 turns each byte into one character.
        f.name = QString::fromLatin1(c.bytes.leftJustified(15, '_', true));
        f.hour = hour = hour.addSecs(3600);
        f.targetSize = 50 * 1024;
        ASSERT_TRUE(dvr().addFile(f)) << c.shown.toStdString();
        // The expected name is the escaped text plus the same padding: "E\x7fdel" is 5 bytes, so
        // 10 underscores follow it.
        names.push_back(c.shown + QString(15 - c.bytes.size(), u'_'));
        // Each case's text also goes into the system log, so the log output is checked too.
        dvr().systemLog().append(0x1105, 1, c.bytes);
    }
    // The DVR title carries both escape forms, checked in the info output.
    dvr().config().title = "Gate\x1b[8m\x9b"
                           "1";

    // True when no hidden character other than newline remains in the output.
    const auto noControl = [](const QString &text) {
        for (const QChar ch : text) {
            if (ch != u'\n' && core::isHiddenCharacter(ch.unicode()))
                return false;
        }
        return true;
    };
    ASSERT_EQ(run({ QStringLiteral("info"), target() }), DvrTool::Ok) << err.toStdString();
    // Plain output shows the title with its control bytes escaped.
    EXPECT_TRUE(out.contains(QStringLiteral("Gate\\x1b[8m\\u009b1"))) << out.toStdString();
    EXPECT_TRUE(noControl(out));
    ASSERT_EQ(run({ QStringLiteral("info"), target(), QStringLiteral("--json") }), DvrTool::Ok);
    EXPECT_TRUE(noControl(out)) << out.toStdString();
    // JSON carries the title's real characters in JSON escapes, so the raw output still passes
    // noControl.
    EXPECT_EQ(QJsonDocument::fromJson(out.toUtf8()).object()[QStringLiteral("title")].toString(),
        QString::fromLatin1("Gate\x1b[8m\x9b"
                            "1"));

    ASSERT_EQ(run({ QStringLiteral("list"), target() }), DvrTool::Ok) << err.toStdString();
    EXPECT_TRUE(noControl(out)) << out.toStdString();
    for (const QString &name : names)
        EXPECT_TRUE(out.contains(u'\n' + name + u' ')) << name.toStdString();

    ASSERT_EQ(run({ QStringLiteral("list"), target(), QStringLiteral("--json") }), DvrTool::Ok);
    EXPECT_TRUE(noControl(out)) << out.toStdString();
    const auto files = QJsonDocument::fromJson(out.toUtf8()).array();
    // The six original files plus one per case.
    ASSERT_EQ(files.size(), 6 + static_cast<qsizetype>(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        // JSON carries the DVR's text itself, escaped the JSON way.
        EXPECT_EQ(files[static_cast<qsizetype>(6 + i)].toObject()[QStringLiteral("name")].toString(),
            core::decodeDeviceText(cases[i].bytes.leftJustified(15, '_', true)));
    }

    // An empty string stands for plain text; the other two pick CSV and JSON.
    for (const QString &format : { QString(), QStringLiteral("--csv"), QStringLiteral("--json") }) {
        QStringList args { QStringLiteral("log"), target(), QStringLiteral("system") };
        if (!format.isEmpty())
            args << format;
        ASSERT_EQ(run(args), DvrTool::Ok) << err.toStdString();
        EXPECT_TRUE(noControl(out)) << out.toStdString();
        if (format == QLatin1String("--json")) {
            const auto entries = QJsonDocument::fromJson(out.toUtf8()).array();
            ASSERT_GE(entries.size(), static_cast<qsizetype>(std::size(cases)));
            for (size_t i = 0; i < std::size(cases); ++i) {
                // The appended entries are the last ones in the log, in case order: entry size −
                // (n − i) holds case i.
                const auto e = entries[entries.size() - static_cast<qsizetype>(std::size(cases) - i)].toObject();
                EXPECT_EQ(e[QStringLiteral("text")].toString(), core::decodeDeviceText(cases[i].bytes));
            }
            continue;
        }
        for (const auto &c : cases) {
            // CSV doubles the quotes of a quoted field.
            const QString shown = format.isEmpty() ? c.shown : QString(c.shown).replace(u'"', QStringLiteral("\"\""));
            EXPECT_TRUE(out.contains(shown)) << shown.toStdString() << " " << format.toStdString();
        }
    }
}
