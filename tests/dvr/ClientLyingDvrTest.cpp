// A DVR that lies about its file count (0xFFFFFFFF and other counts no DVR has, every page full)
// against the kestrel-dvr command: the list ends at the client's limit with the records that were
// sent, in memory bounded by them. The listing runs in a child process so that its peak memory is
// its own and no other test disturbs the figure.
#include "dvr/DvrTool.h"
#include "dvr/FileListFetch.h"
#include "sim/SimulatedDvr.h"
#include "sim/Simulator.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QProcess>
#include <QRegularExpression>
#include <QTextStream>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdio>

using namespace kestrel;
using kestrel::dvr::DvrTool;

namespace {

constexpr char ChildMarker[] = "KESTREL_LYING_DVR_CHILD";

/// Counts the lines written to it and keeps none of them.
class LineCounter final : public QIODevice
{
public:
    LineCounter() { open(QIODevice::WriteOnly); }
    qint64 lines = 0;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        lines += std::count(data, data + size, '\n');
        return size;
    }
};

long peakKib()
{
    rusage u {};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

} // namespace

// The child's part: runs only when a LyingDvr test starts it, with "GENERATION CLAIM FORMAT" in
// the marker variable; lists once and prints the outcome and the growth of the peak.
TEST(LyingDvrChild, ListsFromADvrClaimingBillionsOfFiles)
{
    if (!qEnvironmentVariableIsSet(ChildMarker))
        GTEST_SKIP() << "runs in the child process of a LyingDvr test";
    const QStringList spec = qEnvironmentVariable(ChildMarker).split(QLatin1Char(' '));
    ASSERT_EQ(spec.size(), 3);
    sim::DvrConfig c;
    c.seed = 3;
    c.generation = spec[0] == QLatin1String("little") ? sim::Generation::LittleEndian : sim::Generation::BigEndian;
    c.fileCount = 5;
    sim::SimulatorConfig cfg;
    cfg.dvrs = { c };
    sim::Simulator simulator(cfg);
    ASSERT_TRUE(simulator.start(QHostAddress(QHostAddress::LocalHost), 0));
    simulator.dvr(0).faults().fullPages = true;
    simulator.dvr(0).faults().claimFileCount = spec[1].toUInt();
    const bool json = spec[2] == QLatin1String("json");

    const long before = peakKib();
    LineCounter lines;
    QString errText;
    QTextStream out(&lines);
    QTextStream err(&errText);
    DvrTool::Io io;
    io.out = &out;
    io.err = &err;
    io.hasPasswordInEnvironment = true;
    io.passwordFromEnvironment = "1234";
    DvrTool tool(io, core::Settings::defaults());
    QStringList args { QStringLiteral("--user=admin"), QStringLiteral("list"),
        QStringLiteral("127.0.0.1:%1").arg(simulator.port(0)) };
    if (json)
        args << QStringLiteral("--json");
    const int rc = tool.run(args);
    out.flush();
    err.flush();
    std::printf("lying-dvr: rc %d lines %lld limit-noted %d growth-kib %ld\n%s\n", rc,
        static_cast<long long>(lines.lines), errText.contains(QStringLiteral("only the first")) ? 1 : 0,
        peakKib() - before, qPrintable(errText));
    std::fflush(stdout);
}

struct Lie
{
    const char *generation;
    quint32 claim;
    bool json;
};

class LyingDvr : public ::testing::TestWithParam<Lie>
{
};

TEST_P(LyingDvr, ListEndsAtTheLimitInBoundedMemory)
{
    const Lie lie = GetParam();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(ChildMarker),
        QStringLiteral("%1 %2 %3")
            .arg(QString::fromLatin1(lie.generation))
            .arg(lie.claim)
            .arg(lie.json ? QStringLiteral("json") : QStringLiteral("plain")));
    // Freed memory held back by the address sanitizer would count as in use.
    const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    env.insert(QStringLiteral("ASAN_OPTIONS"),
        (asan.isEmpty() ? QString() : asan + QLatin1Char(':'))
            + QStringLiteral("quarantine_size_mb=0:thread_local_quarantine_size_kb=0"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--gtest_filter=LyingDvrChild.*") });
    ASSERT_TRUE(child.waitForFinished(280000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    ASSERT_EQ(child.exitCode(), 0) << output.toStdString();

    static const QRegularExpression line(
        QStringLiteral("lying-dvr: rc (\\d+) lines (\\d+) limit-noted (\\d) growth-kib (-?\\d+)"));
    const auto m = line.match(output);
    ASSERT_TRUE(m.hasMatch()) << output.toStdString();
    EXPECT_EQ(m.captured(1).toInt(), DvrTool::Ok) << output.toStdString();
    // Every record sent up to the limit, one line each (JSON: the brackets besides).
    EXPECT_EQ(m.captured(2).toLongLong(), dvr::FileListFetch::MaxFiles + (lie.json ? 2 : 0));
    EXPECT_EQ(m.captured(3).toInt(), 1) << "the operator is told that the list was cut";
    // 1,048,576 records of 36 bytes are 36 MiB (a release build peaks about 37 MiB above its
    // start, see bench_dvr_list); the sanitizer's allocator adds its own. Before, the same list
    // grew past 1.3 GB.
    EXPECT_LT(m.captured(4).toLongLong(), 256 * 1024) << "peak growth in KiB";
}

INSTANTIATE_TEST_SUITE_P(Claims, LyingDvr,
    ::testing::Values(Lie { "big", 0xFFFFFFFFu, false }, Lie { "big", 0x80000000u, true },
        Lie { "little", 0x1999999Au, false }, Lie { "little", 0x00666667u, false }));
