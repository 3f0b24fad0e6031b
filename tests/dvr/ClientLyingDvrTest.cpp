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
#include <string_view>

using namespace kestrel;
using kestrel::dvr::DvrTool;

namespace {

constexpr char ChildMarker[] = "KESTREL_LYING_DVR_CHILD";
constexpr quint32 Claims[] = { 0xFFFFFFFFu, 0x80000000u, 0x1999999Au, 0x00666667u };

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

// The child's part: runs only when LyingDvr.ListEndsAtTheLimitInBoundedMemory starts it.
TEST(LyingDvrChild, ListsFromADvrClaimingBillionsOfFiles)
{
    if (!qEnvironmentVariableIsSet(ChildMarker))
        GTEST_SKIP() << "runs in the child process of LyingDvr.ListEndsAtTheLimitInBoundedMemory";
    sim::DvrConfig c;
    c.seed = 3;
    c.generation = qEnvironmentVariable(ChildMarker) == QLatin1String("little") ? sim::Generation::LittleEndian
                                                                              : sim::Generation::BigEndian;
    c.fileCount = 5;
    sim::SimulatorConfig cfg;
    cfg.dvrs = { c };
    sim::Simulator simulator(cfg);
    ASSERT_TRUE(simulator.start(QHostAddress(QHostAddress::LocalHost), 0));
    simulator.dvr(0).faults().fullPages = true;

    // Every claim with the big-endian generation, the largest with the little-endian one; JSON
    // once (its output is written file by file like the plain one).
    const bool little = c.generation == sim::Generation::LittleEndian;
    const long before = peakKib();
    for (const quint32 claim : Claims) {
        if (little && claim != Claims[0])
            continue;
        simulator.dvr(0).faults().claimFileCount = claim;
        for (const bool json : { false, true }) {
            if (json && (little || claim != Claims[0]))
                continue;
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
            std::printf("lying-dvr: claim %u json %d rc %d lines %lld limit-noted %d\n", claim, json ? 1 : 0, rc,
                static_cast<long long>(lines.lines), errText.contains(QStringLiteral("only the first")) ? 1 : 0);
            if (rc != DvrTool::Ok)
                std::printf("%s\n", qPrintable(errText));
        }
    }
    std::printf("lying-dvr: growth-kib %ld\n", peakKib() - before);
    std::fflush(stdout);
}

class LyingDvr : public ::testing::TestWithParam<const char *>
{
};

TEST_P(LyingDvr, ListEndsAtTheLimitInBoundedMemory)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(ChildMarker), QString::fromLatin1(GetParam()));
    // Freed memory held back by the address sanitizer would count as in use.
    const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    env.insert(QStringLiteral("ASAN_OPTIONS"),
        (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) + QStringLiteral("quarantine_size_mb=16"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_filter=LyingDvrChild.*") });
    ASSERT_TRUE(child.waitForFinished(280000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    ASSERT_EQ(child.exitCode(), 0) << output.toStdString();

    static const QRegularExpression line(
        QStringLiteral("lying-dvr: claim (\\d+) json (\\d) rc (\\d+) lines (\\d+) limit-noted (\\d)"));
    int runs = 0;
    for (auto it = line.globalMatch(output); it.hasNext();) {
        const auto m = it.next();
        SCOPED_TRACE(m.captured(0).toStdString());
        ++runs;
        EXPECT_EQ(m.captured(3).toInt(), DvrTool::Ok);
        // Every record sent up to the limit, one line each (JSON: the brackets besides).
        const qint64 expected = dvr::FileListFetch::MaxFiles + (m.captured(2) == QLatin1String("1") ? 2 : 0);
        EXPECT_EQ(m.captured(4).toLongLong(), expected);
        EXPECT_EQ(m.captured(5).toInt(), 1) << "the operator is told that the list was cut";
    }
    EXPECT_EQ(runs, GetParam() == std::string_view("big") ? 5 : 1) << output.toStdString();

    static const QRegularExpression growth(QStringLiteral("lying-dvr: growth-kib (-?\\d+)"));
    const auto g = growth.match(output);
    ASSERT_TRUE(g.hasMatch()) << output.toStdString();
    // 1,048,576 records of 36 bytes are 36 MiB; the sanitizer's shadow and red zones add to it.
    // Before, the same list grew past 1.3 GB.
    EXPECT_LT(g.captured(1).toLongLong(), 160 * 1024) << "peak growth in KiB";
}

INSTANTIATE_TEST_SUITE_P(BothGenerations, LyingDvr, ::testing::Values("big", "little"));
