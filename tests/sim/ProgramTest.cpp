// The simulator program's configuration file, control commands and recording writer.
#include "SimFixture.h"

#include "sim/ConfigFile.h"
#include "sim/ConfigKeys.h"
#include "sim/ControlInterpreter.h"
#include "sim/DvrFileList.h"

#include "files/FramePictures.h"
#include "files/MemoryRecordingSource.h"
#include "files/RecordingReader.h"
#include "pictures/JpegFramePictures.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QProcess>
#include <QTemporaryDir>

namespace kestrel::sim::test {
namespace {

// The [all] settings apply to every DVR and [dvr N] overrides one of them. Seeds are derived per
// DVR: dvr 1 gets 100 + 1 = 101.
TEST(SimConfigFile, SectionsLayerOverDerivedDvrs)
{
    QString error;
    const auto r = ConfigFile::parse(QStringLiteral("# three DVRs, the second little-endian\n"
                                                    "[simulator]\n"
                                                    "port = 2710\n"
                                                    "dvrs = 3\n"
                                                    "controlPort = 0\n"
                                                    "[all]\n"
                                                    "seed = 100\n"
                                                    "files = 5\n"
                                                    "maxFileSize = 2M\n"
                                                    "fault.replyDelay = 15\n"
                                                    "[dvr 1]\n"
                                                    "generation = little\n"
                                                    "mac = 01-02-03\n"
                                                    "firmware = 3.4.5\n"
                                                    "fault.dropAfterBytes = 100K\n"),
                                     &error);
    ASSERT_TRUE(r) << error.toStdString();
    EXPECT_EQ(r->simulator.basePort, 2710);
    EXPECT_EQ(r->controlPort, 0);
    ASSERT_EQ(r->simulator.dvrs.size(), 3u);
    const DvrConfig &d0 = r->simulator.dvrs[0];
    const DvrConfig &d1 = r->simulator.dvrs[1];
    EXPECT_EQ(d0.seed, 100u);
    EXPECT_EQ(d1.seed, 101u);
    EXPECT_EQ(d0.fileCount, 5);
    // Size suffixes are binary, so 2M is 2 * 1024 * 1024 bytes.
    EXPECT_EQ(d0.maxFileSize, 2 * 1024 * 1024);
    // When generation is not set, the DVR is big-endian.
    EXPECT_EQ(d0.generation, Generation::BigEndian);
    EXPECT_EQ(d1.generation, Generation::LittleEndian);
    EXPECT_EQ(d1.mac, (std::array<quint8, 3>{1, 2, 3}));
    // MACs that are not set are derived per DVR, so DVRs 0 and 2 differ.
    EXPECT_NE(d0.mac, r->simulator.dvrs[2].mac);
    // "3.4.5" packs 3 and 4 into the two hex digits of 0x34 and puts 5 into patch.
    EXPECT_EQ(d1.firmware, 0x34);
    EXPECT_EQ(d1.patch, 5);
    EXPECT_EQ(d1.faults.dropAfterBytes, 100 * 1024);
    // Without a dropAfterBytes setting the value is -1. The [dvr 1] override does not leak into
    // DVR 0.
    EXPECT_EQ(d0.faults.dropAfterBytes, -1);
    EXPECT_EQ(d0.faults.replyDelay.count(), 15);
}

// Each bad input must fail to parse, and the error must start with the 1-based number of the
// offending line.
TEST(SimConfigFile, ErrorsNameTheLine)
{
    struct Case
    {
        const char *text;
        const char *expected;
    };
    const Case cases[] = {
        {"files = 3\n", "line 1: setting outside a section"},
        {"[all]\nfiles = many\n", "line 2: bad value \"many\" for files"},
        {"[all]\ncolour = red\n", "line 2: unknown setting \"colour\""},
        {"[dvr 0]\nfault.explode = 1\n", "line 2: unknown fault \"explode\""},
        {"[simulator]\nport = 70000\n", "line 2: bad port 70000"},
        {"[nowhere]\n", "line 1: unknown section [nowhere]"},
        {"[all]\nlogin = muchtoolongid\n", "line 2: bad value \"muchtoolongid\" for login"},
        {"[all]\nmac = 0A1B\n", "line 2: bad value \"0A1B\" for mac"},
        {"[all\n", "line 1: section header without ']'"},
    };
    for (const Case &k : cases) {
        QString error;
        EXPECT_FALSE(ConfigFile::parse(QString::fromLatin1(k.text), &error)) << k.text;
        EXPECT_EQ(error, QString::fromLatin1(k.expected)) << k.text;
    }
}

class ControlTest : public SimFixture
{
};

// The interpreter acts on the fixture's running simulator, so every command's effect is checked on
// the live DVR 0.
TEST_P(ControlTest, CommandsChangeTheRunningDvr)
{
    ControlInterpreter control(*m_sim);
    // "ports" replies "ok" followed by the listening port.
    EXPECT_EQ(control.execute(QStringLiteral("ports")), QStringLiteral("ok %1").arg(m_port));
    EXPECT_EQ(control.execute(QStringLiteral("fault 0 dropAfterBytes 64K")), QStringLiteral("ok"));
    EXPECT_EQ(dvr().faults().dropAfterBytes, 65536);
    // "*" targets every DVR.
    EXPECT_EQ(control.execute(QStringLiteral("fault * loginStatus 0x0400")), QStringLiteral("ok"));
    EXPECT_EQ(dvr().faults().loginStatus, 0x0400);
    EXPECT_EQ(control.execute(QStringLiteral("clear-faults 0")), QStringLiteral("ok"));
    EXPECT_EQ(dvr().faults().loginStatus, 0);
    // The test expects that turning the logs capability off clears bit 0x0004.
    EXPECT_EQ(control.execute(QStringLiteral("capability 0 logs off")), QStringLiteral("ok"));
    EXPECT_EQ(dvr().config().capabilities & 0x0004, 0);
    EXPECT_EQ(control.execute(QStringLiteral("log 0 system 0x1104 3 Setup changed")), QStringLiteral("ok"));
    // One append makes 41 entries, so the fixture's system log starts with 40, and the new entry
    // has index 40.
    EXPECT_EQ(dvr().systemLog().written(), 41u);
    EXPECT_EQ(dvr().systemLog().entry(40).text, QByteArray("Setup changed"));
    EXPECT_EQ(control.execute(QStringLiteral("log-generate 0 event 5")), QStringLiteral("ok"));
    EXPECT_EQ(control.execute(QStringLiteral("clear-log 0 system")), QStringLiteral("ok"));
    EXPECT_EQ(dvr().systemLog().written(), 0u);

    const QString added = control.execute(QStringLiteral("add-file 0 recording"));
    ASSERT_TRUE(added.startsWith(QStringLiteral("ok L"))) << added.toStdString();
    // The reply is "ok <name>", so the second word is the new file's name.
    const QString name = added.split(QLatin1Char(' '))[1];
    EXPECT_EQ(dvr().file(name)->kind, SimFile::Recording);
    EXPECT_TRUE(control.execute(QStringLiteral("finish 0 ") + name).startsWith(QStringLiteral("ok ")));
    EXPECT_NE(dvr().file(name)->kind, SimFile::Recording);
    // Once finished, the file is no longer recording, so finishing it again is an error.
    EXPECT_TRUE(control.execute(QStringLiteral("finish 0 ") + name).startsWith(QStringLiteral("error")));

    // There is no DVR with index 3, so the command is rejected with an error naming it.
    EXPECT_TRUE(control.execute(QStringLiteral("fault 3 stall 1")).startsWith(QStringLiteral("error no DVR 3")));
    EXPECT_TRUE(control.execute(QStringLiteral("fault 0 stall maybe")).startsWith(QStringLiteral("error bad value")));
    // "files" rejects the "*" target.
    EXPECT_TRUE(control.execute(QStringLiteral("files *")).startsWith(QStringLiteral("error")));
    EXPECT_TRUE(control.execute(QStringLiteral("frobnicate 0")).startsWith(QStringLiteral("error unknown command")));
    EXPECT_FALSE(control.quitRequested());
    EXPECT_EQ(control.execute(QStringLiteral("quit")), QStringLiteral("ok"));
    // "quit" only sets a flag for the caller to act on.
    EXPECT_TRUE(control.quitRequested());
}

TEST_P(ControlTest, ResumedCopyEqualsTheRecordingWriterOutput)
{
    // A copy fetched through a dropped connection and resumed ...
    WireClient c;
    loginClient(c);
    const auto list = fetchList(c);
    const auto &rec = list.at(4);
    auto open = c.request(Command::OpenFile, proto::OpenFileRequest{rec.name}.encode());
    ASSERT_TRUE(open && open->header.status == 0);
    // The fault is set after the file is open. The connection drops once 150000 bytes have gone
    // out, so this read fails partway and copy keeps what arrived.
    dvr().faults().dropAfterBytes = 150000;
    QByteArray copy;
    EXPECT_FALSE(readRange(c, copy, rec.size, 32768));
    // A fresh login and reopen follow. The second readRange, working on the same copy buffer, must
    // now finish.
    loginClient(c);
    open = c.request(Command::OpenFile, proto::OpenFileRequest{rec.name}.encode());
    ASSERT_TRUE(open && open->header.status == 0);
    ASSERT_TRUE(readRange(c, copy, rec.size, 32768));

    // ... is byte for byte what the program writes for the same DVR and name.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("copy.lk3"));
    QProcess p;
    // Seed, file count, generation and size limits have to match the DVR the client fetched from;
    // otherwise the bytes compared below could not be equal.
    p.start(QStringLiteral(LARKSPIRE_SIM_PATH),
            {QStringLiteral("recording"), QStringLiteral("--seed"), QStringLiteral("77"), QStringLiteral("--files"),
             QStringLiteral("12"), QStringLiteral("--generation"),
             GetParam() == Generation::BigEndian ? QStringLiteral("big") : QStringLiteral("little"),
             QStringLiteral("--set"), QStringLiteral("minFileSize=64K"), QStringLiteral("--set"),
             QStringLiteral("maxFileSize=600K"), QStringLiteral("--name"), rec.nameText(), QStringLiteral("-o"), path});
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.size(), qint64(rec.size));
    EXPECT_TRUE(written.readAll() == copy);
}

TEST(SimProgram, PicturesGoIntoTheVideoFramesAndNowhereElse)
{
    DvrConfig config;
    config.seed = 78;
    config.fileCount = 2;
    config.recordingNow = 0;
    // Equal minimum and maximum sizes fix every file at 1 MiB, so both program outputs have the
    // same length.
    config.minFileSize = config.maxFileSize = 1 << 20;
    // The picture source uses the same seed the program is given below, so the list can reproduce
    // the program's output.
    config.pictures = std::make_shared<pictures::JpegFramePictures>(config.seed);
    const DvrFileList list(config);
    const SimFile &file = list.files().front();
    QTemporaryDir dir;
    QByteArray written[2];
    // The recording is written twice, without and with --pictures. The bool indexes written as 0
    // and 1.
    for (const bool pictures : {false, true}) {
        const QString path = dir.filePath(QStringLiteral("%1.lk3").arg(pictures));
        QStringList args{QStringLiteral("recording"), QStringLiteral("--seed"), QStringLiteral("78"), QStringLiteral("--files"),
                         QStringLiteral("2"), QStringLiteral("--set"), QStringLiteral("recordingNow=0"), QStringLiteral("--set"),
                         QStringLiteral("minFileSize=1M"), QStringLiteral("--set"), QStringLiteral("maxFileSize=1M"),
                         QStringLiteral("--name"), file.name, QStringLiteral("-o"), path};
        if (pictures)
            args << QStringLiteral("--pictures");
        QProcess p;
        p.start(QStringLiteral(LARKSPIRE_SIM_PATH), args);
        ASSERT_TRUE(p.waitForFinished(30000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        written[pictures] = f.readAll();
        files::RecordingReader reader;
        const files::MemoryRecordingSource source(std::as_bytes(std::span(written[pictures].constData(), std::size_t(written[pictures].size()))));
        QString reason;
        // Each output must load as a well-formed recording.
        EXPECT_TRUE(reader.load(source, &reason)) << reason.toStdString();
    }
    ASSERT_EQ(written[0].size(), written[1].size());
    // Same size but different bytes: the pictures change content without changing layout.
    EXPECT_FALSE(written[0] == written[1]);
    // What the program writes with --pictures is what a DVR with pictures serves.
    const files::SyntheticRecording served = list.recording(file);
    QByteArray expected(qsizetype(served.size()), '\0');
    served.read(0, std::as_writable_bytes(std::span(expected.data(), std::size_t(expected.size()))));
    // The --pictures output must equal, byte for byte, what a DVR configured with pictures serves
    // for the same file.
    EXPECT_TRUE(written[1] == expected);
    int pictures = 0;
    served.forEachFrame([&](const files::SyntheticFrame &f) {
        // Each frame's payload is cut from the program's output at the frame's position and
        // length.
        const auto payload = std::as_bytes(std::span(written[1].constData() + f.position, f.length));
        const bool video = files::frametype::kindOf(f.type) == files::FrameKind::Video;
        const bool hasPicture = files::picturepayload::find(payload).has_value();
        EXPECT_TRUE(!hasPicture || video) << "only video frames carry pictures";
        pictures += hasPicture;
    });
    // At least one frame must carry a picture, so the check above is not passed trivially.
    EXPECT_GT(pictures, 0);
}

// Port 0 lets the program pick free ports. It prints a "control N" line and a "ports a b ..."
// line, which the test reads from standard output.
TEST(SimProgram, FreePortsControlPortAndRequestLog)
{
    QTemporaryDir dir;
    const QString requests = dir.filePath(QStringLiteral("requests.jsonl"));
    QProcess p;
    p.start(QStringLiteral(LARKSPIRE_SIM_PATH),
            {QStringLiteral("--dvrs"), QStringLiteral("2"), QStringLiteral("--port"), QStringLiteral("0"),
             QStringLiteral("--files"), QStringLiteral("3"), QStringLiteral("--set"), QStringLiteral("maxFileSize=300K"),
             QStringLiteral("--control-port"), QStringLiteral("0"), QStringLiteral("--request-log"), requests,
             QStringLiteral("--no-stdin")});
    ASSERT_TRUE(p.waitForStarted());
    quint16 control = 0;
    std::vector<quint16> ports;
    // The wait ends once the ports line is seen or the program exits. An early exit then fails on
    // the assertions below rather than on a timeout. mid(8) and mid(6) skip the "control " and
    // "ports " prefixes.
    ASSERT_TRUE(kestrel::test::waitFor([&] {
        while (p.canReadLine()) {
            const QByteArray line = p.readLine().trimmed();
            if (line.startsWith("control "))
                control = quint16(line.mid(8).toUInt());
            if (line.startsWith("ports "))
                for (const QByteArray &port : line.mid(6).split(' '))
                    ports.push_back(quint16(port.toUInt()));
        }
        return !ports.empty() || p.state() == QProcess::NotRunning;
    }));
    ASSERT_EQ(ports.size(), 2u);
    ASSERT_NE(control, 0);
    EXPECT_NE(ports[0], ports[1]);

    QTcpSocket ctl;
    ctl.connectToHost(QHostAddress::LocalHost, control);
    ASSERT_TRUE(ctl.waitForConnected(5000));
    // Sends one command line and returns the trimmed reply line.
    auto command = [&](const char *line) {
        ctl.write(QByteArray(line) + '\n');
        EXPECT_TRUE(kestrel::test::waitFor([&] { return ctl.canReadLine(); }));
        return ctl.readLine().trimmed();
    };
    // The fault is set on DVR 1 only, so the login on ports[1] returns 0x0400 while the login on
    // ports[0] succeeds.
    EXPECT_EQ(command("fault 1 loginStatus 0x0400"), QByteArray("ok"));

    WireClient refused;
    ASSERT_TRUE(refused.connectTo(ports[1]));
    auto r = refused.login("admin", "1234");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->header.status, 0x0400);
    WireClient accepted;
    ASSERT_TRUE(accepted.connectTo(ports[0]));
    r = accepted.login("admin", "1234");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->header.status, 0);

    EXPECT_EQ(command("quit"), QByteArray("ok"));
    ASSERT_TRUE(kestrel::test::waitFor([&] { return p.state() == QProcess::NotRunning; }));
    // "quit" on the control port ends the process with exit code 0.
    EXPECT_EQ(p.exitCode(), 0);

    QFile log(requests);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = log.readAll().split('\n');
    // The request log holds one JSON object per line. The trailing empty piece after the last
    // newline is skipped.
    ASSERT_GE(lines.size(), 2);
    int logins = 0;
    for (const QByteArray &line : lines) {
        if (line.isEmpty())
            continue;
        const auto o = QJsonDocument::fromJson(line).object();
        // Only logins were sent, so every logged command must be 0x0101, and the password must not
        // appear.
        EXPECT_EQ(o.value(QStringLiteral("cmd")).toString(), QStringLiteral("0x0101")) << line.toStdString();
        EXPECT_FALSE(line.contains("1234")) << "no password in the request log";
        ++logins;
    }
    // One login per client makes two entries.
    EXPECT_EQ(logins, 2);
}

// DVRs are bound to consecutive addresses from the range. Each "dvr" line's third word is
// address:port.
TEST(SimProgram, AFleetOnAnAddressRange)
{
    QProcess p;
    p.start(QStringLiteral(LARKSPIRE_SIM_PATH),
            {QStringLiteral("--address-range"), QStringLiteral("127.0.1.10-127.0.1.12"), QStringLiteral("--dvrs"),
             QStringLiteral("2"), QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--files"),
             QStringLiteral("2"), QStringLiteral("--no-stdin")});
    ASSERT_TRUE(p.waitForStarted());
    QList<QByteArray> dvrLines;
    bool portsSeen = false;
    ASSERT_TRUE(kestrel::test::waitFor([&] {
        while (p.canReadLine()) {
            const QByteArray line = p.readLine().trimmed();
            if (line.startsWith("dvr "))
                dvrLines << line;
            portsSeen = portsSeen || line.startsWith("ports ");
        }
        return portsSeen || p.state() == QProcess::NotRunning;
    }));
    ASSERT_EQ(dvrLines.size(), 2) << p.readAllStandardError().toStdString();
    for (int i = 0; i < 2; ++i) {
        const QList<QByteArray> words = dvrLines[i].split(' ');
        const QList<QByteArray> at = words.value(2).split(':');
        ASSERT_EQ(at.size(), 2);
        EXPECT_EQ(at[0], QByteArray("127.0.1.1") + QByteArray::number(i));
        WireClient c;
        ASSERT_TRUE(c.connectTo(QHostAddress(QString::fromLatin1(at[0])).toIPv4Address(), quint16(at[1].toUInt())));
        const auto r = c.login("admin", "1234");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->header.status, 0);
    }
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(10000));

    // More DVRs than addresses is refused.
    QProcess tooMany;
    tooMany.start(QStringLiteral(LARKSPIRE_SIM_PATH), {QStringLiteral("--address-range"),
                                                       QStringLiteral("127.0.1.10-127.0.1.11"), QStringLiteral("--dvrs"),
                                                       QStringLiteral("3"), QStringLiteral("--no-stdin")});
    ASSERT_TRUE(tooMany.waitForFinished(10000));
    // Three DVRs for a two-address range is rejected with exit code 2 and a message naming the
    // address count.
    EXPECT_EQ(tooMany.exitCode(), 2);
    EXPECT_TRUE(tooMany.readAllStandardError().contains("more than the 2 addresses"));
}

// The simulator runs on a thread started by startInThread, while this thread uses a blocking
// client.
TEST(SimThread, RunsOnItsOwnThreadForBlockingClients)
{
    DvrConfig d;
    d.fileCount = 3;
    d.maxFileSize = 300 * 1024;
    SimulatorConfig cfg;
    cfg.dvrs = {d};
    Simulator sim(cfg);
    ASSERT_TRUE(sim.startInThread(QHostAddress(QHostAddress::LocalHost), 0));
    WireClient c;
    ASSERT_TRUE(c.connectTo(sim.port(0)));
    auto r = c.login("admin", "1234");
    ASSERT_TRUE(r && r->header.status == 0);
    // The fault is changed through invoke rather than by touching the DVR directly. The next
    // FileCount reply must carry the injected status.
    sim.invoke([&] { sim.dvr(0).faults().fileListStatus = 0x0101; });
    auto count = c.request(Command::FileCount);
    ASSERT_TRUE(count);
    EXPECT_EQ(count->header.status, 0x0101);
    int loggedIn = 0;
    // Read through invoke as well. The one logged-in client gives a count of 1.
    sim.invoke([&] { loggedIn = sim.dvr(0).loggedInCount(); });
    EXPECT_EQ(loggedIn, 1);
}

// Every ControlTest runs once per generation, named by generationName.
INSTANTIATE_TEST_SUITE_P(BothGenerations, ControlTest,
                         ::testing::Values(Generation::BigEndian, Generation::LittleEndian), generationName);

} // namespace
} // namespace kestrel::sim::test
