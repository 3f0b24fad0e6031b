#pragma once

// A simulated DVR and the real kestrelpro2 program run as an operator would: commands and the
// headless program as child processes on one program directory.
#include "sim/SimulatedDvr.h"
#include "sim/Simulator.h"
#include "support/Sandbox.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

#include <csignal>
#include <memory>

namespace kestrel::test {

class HeadlessFixture : public Sandbox
{
protected:
    void SetUp() override
    {
        sim::DvrConfig c;
        c.seed = 9;
        c.fileCount = 4;
        c.recordingNow = 1;
        c.minFileSize = 300 * 1024;
        c.maxFileSize = 600 * 1024;
        c.mac = { 0x0A, 0x1B, 0x2C };
        sim::SimulatorConfig cfg;
        cfg.dvrs = { c };
        simulator = std::make_unique<sim::Simulator>(cfg);
        ASSERT_TRUE(simulator->start(QHostAddress(QHostAddress::LocalHost), 0));
        QDir().mkpath(path("disk"));
    }

    int run(const QStringList &args, QByteArray *output = nullptr)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KESTREL_DVR_PASSWORD"), QStringLiteral("1234"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(KESTRELPRO2_BINARY), QStringList { QStringLiteral("--data-dir"), path("data") } + args);
        // The simulator answers on this thread: keep its event loop turning while the command runs.
        EXPECT_TRUE(waitFor([&] { return p.state() == QProcess::NotRunning; }, std::chrono::seconds(60)));
        if (output)
            *output = p.readAllStandardOutput() + p.readAllStandardError();
        return p.exitCode();
    }

    void startHeadless(QProcess &process)
    {
        process.start(QStringLiteral(KESTRELPRO2_BINARY),
            { QStringLiteral("--data-dir"), path("data"), QStringLiteral("--headless") });
    }

    /// Ctrl+C (or `signal`), and the program's end.
    void stopHeadless(QProcess &process, int signal = SIGINT)
    {
        ::kill(static_cast<pid_t>(process.processId()), signal);
        ASSERT_TRUE(waitFor([&] { return process.state() == QProcess::NotRunning; }, std::chrono::seconds(30)));
    }

    /// Registers the simulated DVR as "Gate" (with `extra` options of `dvr add`) and, with
    /// `withDisk`, the folder disk/ as its backup disk, through the program's own commands.
    void registerGate(const QStringList &extra = {}, bool withDisk = true)
    {
        QByteArray out;
        QString letter;
        if (withDisk) {
            ASSERT_EQ(run({ QStringLiteral("disk"), QStringLiteral("add"), path("disk") }, &out), 0)
                << out.toStdString();
            letter = QString::fromUtf8(out.trimmed().split('\n').last().left(1));
        }
        ASSERT_EQ(run(QStringList { QStringLiteral("dvr"), QStringLiteral("add"), QStringLiteral("Gate"),
                          QStringLiteral("--group"), QStringLiteral("Yard"), QStringLiteral("--address"),
                          QStringLiteral("127.0.0.1"), QStringLiteral("--port"), QString::number(simulator->port(0)),
                          QStringLiteral("--user"), QStringLiteral("admin") }
                          + extra,
                      &out),
            0)
            << out.toStdString();
        if (withDisk) {
            ASSERT_EQ(
                run({ QStringLiteral("disk"), QStringLiteral("assign"), letter, QStringLiteral("Gate") }, &out), 0)
                << out.toStdString();
        }
    }

    std::unique_ptr<sim::Simulator> simulator;
};

} // namespace kestrel::test
