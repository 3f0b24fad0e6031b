// larkspire-sim: plays one or many Larkspire DVRs on consecutive TCP ports (or a fleet on consecutive
// addresses) for tests, the demo and benchmarks, and writes the exact bytes of any recording it
// serves. See docs/simulator.md.
#include "sim/ConfigFile.h"
#include "sim/ConfigKeys.h"
#include "sim/ControlInterpreter.h"
#include "sim/ControlServer.h"
#include "sim/DvrFileList.h"
#include "sim/RequestLog.h"
#include "sim/SimulatedDvr.h"
#include "sim/Simulator.h"

#include "files/SyntheticRecording.h"
#include "pictures/JpegFramePictures.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

using namespace kestrel::sim;

namespace {

// One stream on standard output serves both the start-up report and command answers. Qt::endl
// flushes each line.
QTextStream &out()
{
    static QTextStream s(stdout);
    return s;
}

// Every error path exits through `return fail(...)` with status 2.
int fail(const QString &message)
{
    QTextStream(stderr) << "larkspire-sim: " << message << Qt::endl;
    return 2;
}

// These options are shared by the server mode and the `recording` subcommand, so both derive their
// DVRs through buildConfig() from the same arguments.
void addDvrOptions(QCommandLineParser &p)
{
    p.addOption({QStringLiteral("config"), QStringLiteral("Configuration file (see docs/simulator.md)."), QStringLiteral("file")});
    p.addOption({QStringLiteral("dvrs"), QStringLiteral("Number of DVRs (default 1)."), QStringLiteral("n")});
    p.addOption({QStringLiteral("files"), QStringLiteral("Recordings per DVR (default 48)."), QStringLiteral("n")});
    p.addOption({QStringLiteral("seed"), QStringLiteral("Seed of the first DVR; DVR i uses seed + i."), QStringLiteral("n")});
    p.addOption({QStringLiteral("generation"), QStringLiteral("big, little or mixed (alternating)."), QStringLiteral("g")});
    p.addOption({QStringLiteral("set"), QStringLiteral("A DVR setting for every DVR, KEY=VALUE (repeatable)."), QStringLiteral("key=value")});
    p.addOption({QStringLiteral("pictures"), QStringLiteral("Video frames carry small JPEG pictures (channel and time on them).")});
}

/// The simulator configuration from the file (if any) and the options, options winning.
/// `countFromRange`: the number of addresses of --address-range, the DVR count unless --dvrs says.
std::optional<ConfigFile::Result> buildConfig(const QCommandLineParser &p, QString *error, int countFromRange = 0)
{
    ConfigFile::Result r;
    if (p.isSet(QStringLiteral("config"))) {
        auto loaded = ConfigFile::load(p.value(QStringLiteral("config")), error);
        if (!loaded)
            return std::nullopt;
        r = *loaded;
    } else {
        // Without --config, the starting point is one DVR with default settings.
        r.simulator = SimulatorConfig::uniform(1, DvrConfig{});
    }
    // The DVR list is rebuilt only for an address range or a DVR option. Otherwise a configuration
    // file's DVRs stay as written, each with its own settings.
    const bool reshape = countFromRange > 0 || p.isSet(QStringLiteral("dvrs")) || p.isSet(QStringLiteral("files")) ||
                         p.isSet(QStringLiteral("seed")) || p.isSet(QStringLiteral("generation")) ||
                         p.isSet(QStringLiteral("set"));
    if (reshape) {
        DvrConfig base = r.simulator.dvrs.empty() ? DvrConfig{} : r.simulator.dvrs.front();
        // Example: --address-range gives the count, else the number of DVRs in the file, or 1
        // without a file.
        int count = countFromRange > 0 ? countFromRange : int(r.simulator.dvrs.size());
        quint64 n = 0;
        if (p.isSet(QStringLiteral("dvrs"))) {
            if (!configkeys::parseNumber(p.value(QStringLiteral("dvrs")), 4096, &n) || n < 1) {
                *error = QStringLiteral("--dvrs wants a number from 1 to 4096");
                return std::nullopt;
            }
            count = int(n);
            // --dvrs may only shrink an address range: with 1000 addresses, --dvrs 10 uses the
            // first 10 of them and --dvrs 2000 is refused.
            if (countFromRange > 0 && count > countFromRange) {
                *error = QStringLiteral("--dvrs %1 is more than the %2 addresses of --address-range").arg(count).arg(countFromRange);
                return std::nullopt;
            }
        }
        auto set = [&](const QString &key, const QString &value) {
            QString why;
            if (!configkeys::setDvrKey(base, key, value, &why)) {
                *error = why;
                return false;
            }
            return true;
        };
        // The options apply in a fixed order: files, seed, generation, then each --set in
        // command-line order. A --set therefore wins: `--seed 5 --set seed=9` leaves base.seed at
        // 9.
        if (p.isSet(QStringLiteral("files")) && !set(QStringLiteral("files"), p.value(QStringLiteral("files"))))
            return std::nullopt;
        if (p.isSet(QStringLiteral("seed")) && !set(QStringLiteral("seed"), p.value(QStringLiteral("seed"))))
            return std::nullopt;
        const QString gen = p.value(QStringLiteral("generation"));
        // "mixed" is not handed to setDvrKey(). It keeps the base generation and makes uniform()
        // flip every odd-indexed DVR.
        const bool mixed = gen == QLatin1String("mixed");
        if (p.isSet(QStringLiteral("generation")) && !mixed && !set(QStringLiteral("generation"), gen))
            return std::nullopt;
        for (const QString &kv : p.values(QStringLiteral("set"))) {
            const int eq = kv.indexOf(QLatin1Char('='));
            // An entry with no '=' or with nothing before it ends parsing. The value after '=' may
            // be empty and is passed on as it is.
            if (eq <= 0 || !set(kv.left(eq), kv.mid(eq + 1)))
                return std::nullopt;
        }
        // Without a file every DVR derives from the options; with one, the options apply to all DVRs
        // made from its first one.
        const QHostAddress address = r.simulator.address;
        const quint16 basePort = r.simulator.basePort;
        const QString requestLog = r.simulator.requestLogPath;
        // uniform() returns a fresh SimulatorConfig with a default address, port and log path, so
        // those three are saved above and put back. The address list stays empty here and is set
        // by the caller.
        r.simulator = SimulatorConfig::uniform(count, base, mixed);
        r.simulator.address = address;
        r.simulator.basePort = basePort;
        r.simulator.requestLogPath = requestLog;
    }
    if (p.isSet(QStringLiteral("pictures")) && !r.simulator.dvrs.empty()) {
        // One set of pictures for the whole simulator, drawn from the first DVR's seed.
        auto pictures = std::make_shared<const kestrel::pictures::JpegFramePictures>(r.simulator.dvrs.front().seed);
        for (DvrConfig &dvr : r.simulator.dvrs)
            dvr.pictures = pictures;
    }
    return r;
}

// The `recording` subcommand builds the file list of one configured DVR without opening any
// socket. It writes one file's bytes to the output and prints its name and size.
int writeRecording(const QStringList &args)
{
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Writes the bytes a simulated DVR serves for one recording."));
    p.addHelpOption();
    addDvrOptions(p);
    p.addOption({QStringLiteral("name"), QStringLiteral("File name (15 characters) as listed by the DVR."), QStringLiteral("name")});
    p.addOption({{QStringLiteral("o"), QStringLiteral("output")}, QStringLiteral("Output file."), QStringLiteral("file")});
    p.addOption({QStringLiteral("dvr"), QStringLiteral("Which DVR of the configuration (default 0)."), QStringLiteral("i")});
    p.addOption({QStringLiteral("finished"), QStringLiteral("For a recording in progress: the bytes once it has finished.")});
    p.process(args);
    if (!p.isSet(QStringLiteral("name")) || !p.isSet(QStringLiteral("output")))
        return fail(QStringLiteral("recording needs --name and -o"));
    QString error;
    auto config = buildConfig(p, &error);
    if (!config)
        return fail(error);
    quint64 index = 0;
    // --dvr is read up to 4095, then checked against the DVRs actually configured: with three
    // DVRs, --dvr 3 fails.
    if (p.isSet(QStringLiteral("dvr")) &&
        (!configkeys::parseNumber(p.value(QStringLiteral("dvr")), 4095, &index) || index >= config->simulator.dvrs.size()))
        return fail(QStringLiteral("no such DVR: %1").arg(p.value(QStringLiteral("dvr"))));
    DvrFileList list(config->simulator.dvrs[size_t(index)]);
    const QString name = p.value(QStringLiteral("name"));
    // --finished is applied before the lookup, so the file found and the size printed are those of
    // the finished recording.
    if (p.isSet(QStringLiteral("finished")))
        list.finishRecording(name);
    const SimFile *file = list.find(name);
    if (!file)
        return fail(QStringLiteral("DVR %1 (seed %2) has no file %3").arg(index).arg(config->simulator.dvrs[size_t(index)].seed).arg(name));
    if (!list.recording(*file).writeTo(p.value(QStringLiteral("output")), &error))
        return fail(error);
    out() << file->name << ' ' << file->size << Qt::endl;
    return 0;
}

// Self-pipe for signals. The event loop watches the read end [0] and the handler writes to [1].
// Both stay -1 until pipe() succeeds.
int quitSignal[2] = {-1, -1};

void onSignal(int)
{
    // Only write() is called, because it may be used in a signal handler while Qt calls may not.
    // The notifier on the read end then quits the loop on the main thread.
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(quitSignal[1], &c, 1);
}

} // namespace

int main(int argc, char **argv)
{
    // Created first, because QCoreApplication::arguments() and the socket notifiers below need the
    // application object.
    QCoreApplication app(argc, argv);
    // A fleet of DVRs needs a listening socket and a connection each: more descriptors than the
    // usual soft limit of 1,024. Take what the hard limit allows.
    if (rlimit files{}; getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        // A failed getrlimit or setrlimit leaves the limit unchanged, and start-up goes on.
        setrlimit(RLIMIT_NOFILE, &files);
    }
    QCoreApplication::setApplicationName(QStringLiteral("larkspire-sim"));
    QStringList args = QCoreApplication::arguments();
    if (args.size() > 1 && args[1] == QLatin1String("recording")) {
        // "recording" must be the first argument. It is removed so that the subcommand's parser
        // sees only the program name and its options.
        args.removeAt(1);
        return writeRecording(args);
    }

    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Plays Larkspire DVRs on consecutive TCP ports.\n"
                                               "  larkspire-sim [options]\n"
                                               "  larkspire-sim recording --seed S --name N -o FILE [options]"));
    p.addHelpOption();
    addDvrOptions(p);
    p.addOption({QStringLiteral("port"), QStringLiteral("Port of the first DVR; 0 picks free ports (default 2710)."), QStringLiteral("port")});
    p.addOption({QStringLiteral("address"), QStringLiteral("Address to listen on (default 127.0.0.1)."), QStringLiteral("ip")});
    p.addOption({QStringLiteral("address-range"),
                 QStringLiteral("One DVR per address FIRST..LAST, all on --port (e.g. 127.0.1.1-127.0.4.232); "
                                "the DVR count is the number of addresses unless --dvrs is smaller."),
                 QStringLiteral("first-last")});
    p.addOption({QStringLiteral("request-log"), QStringLiteral("Write every request as a JSON line to this file."), QStringLiteral("file")});
    p.addOption({QStringLiteral("control-port"), QStringLiteral("Line-based control port (0 picks a free one)."), QStringLiteral("port")});
    p.addOption({QStringLiteral("no-stdin"), QStringLiteral("Do not read control commands from standard input.")});
    // process() exits the program on --help or on an unknown option.
    p.process(args);

    QString error;
    std::vector<QHostAddress> range;
    if (p.isSet(QStringLiteral("address-range"))) {
        // The range is parsed before buildConfig() because its size sets the DVR count. It may
        // hold at most 4096 addresses.
        range = SimulatorConfig::addressRange(p.value(QStringLiteral("address-range")), 4096, &error);
        if (range.empty())
            return fail(error);
        if (p.isSet(QStringLiteral("address")))
            return fail(QStringLiteral("--address and --address-range exclude each other"));
    }
    auto config = buildConfig(p, &error, int(range.size()));
    if (!config)
        return fail(error);
    SimulatorConfig &sc = config->simulator;
    // Set after buildConfig(), since uniform() leaves the list empty. An empty range keeps every
    // DVR on one address with its own port.
    sc.addresses = range;
    // 2710 is the default only without a file; a file's base port is kept. --port overrides
    // either, and 0 picks free ports.
    if (!p.isSet(QStringLiteral("config")))
        sc.basePort = 2710;
    quint64 n = 0;
    if (p.isSet(QStringLiteral("port"))) {
        if (!configkeys::parseNumber(p.value(QStringLiteral("port")), 65535, &n))
            return fail(QStringLiteral("bad --port"));
        sc.basePort = quint16(n);
    }
    if (p.isSet(QStringLiteral("address")) && !sc.address.setAddress(p.value(QStringLiteral("address"))))
        return fail(QStringLiteral("bad --address"));
    if (p.isSet(QStringLiteral("request-log")))
        sc.requestLogPath = p.value(QStringLiteral("request-log"));
    if (p.isSet(QStringLiteral("control-port"))) {
        if (!configkeys::parseNumber(p.value(QStringLiteral("control-port")), 65535, &n))
            return fail(QStringLiteral("bad --control-port"));
        // A negative control port, from the file or its default, leaves the control server
        // unopened.
        config->controlPort = int(n);
    }

    Simulator sim(sc);
    // On failure nothing listens, and the message names the DVR, address and port.
    if (!sim.start())
        return fail(sim.errorString());
    // This is printed after start(), so ports picked freely with base port 0 show their real
    // numbers.
    for (int i = 0; i < sim.dvrCount(); ++i) {
        const DvrConfig &c = sim.dvr(i).config();
        out() << QStringLiteral("dvr %1 %2:%3 %4-endian MAC %5 files %6 login %7")
                     .arg(i)
                     .arg(sim.address(i).toString())
                     .arg(sim.port(i))
                     .arg(c.generation == Generation::BigEndian ? QStringLiteral("big") : QStringLiteral("little"))
                     .arg(QString::asprintf("02-7E-91-%02X-%02X-%02X", c.mac[0], c.mac[1], c.mac[2]))
                     .arg(sim.dvr(i).files().size())
                     .arg(QString::fromLatin1(c.loginId))
              << Qt::endl;
    }

    // The control port and standard input share one interpreter and so accept the same commands.
    ControlInterpreter interpreter(sim);
    ControlServer control(interpreter);
    QObject::connect(&control, &ControlServer::quitRequested, &app, &QCoreApplication::quit);
    if (config->controlPort >= 0) {
        // Loopback only, whatever address the DVRs use: the control port has no authentication.
        if (!control.listen(QHostAddress(QHostAddress::LocalHost), quint16(config->controlPort)))
            return fail(QStringLiteral("control port: %1").arg(control.errorString()));
        out() << "control " << control.port() << Qt::endl;
    }
    // A last summary line lists all ports in DVR order.
    QStringList ports;
    for (int i = 0; i < sim.dvrCount(); ++i)
        ports << QString::number(sim.port(i));
    out() << "ports " << ports.join(QLatin1Char(' ')) << Qt::endl;

    std::unique_ptr<QSocketNotifier> stdinNotifier;
    if (!p.isSet(QStringLiteral("no-stdin"))) {
        stdinNotifier = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(stdinNotifier.get(), &QSocketNotifier::activated, &app, [&] {
            // The static buffer keeps a partial line between reads. The lambda's references to
            // main()'s locals stay valid because app.exec() runs inside main().
            static QByteArray pending;
            char buf[4096];
            const ssize_t got = ::read(STDIN_FILENO, buf, sizeof buf);
            if (got <= 0) {
                stdinNotifier->setEnabled(false); // end of input: keep serving
                return;
            }
            pending.append(buf, got);
            qsizetype nl;
            // Each complete line is executed without its newline, and answers go to standard
            // output when they are not empty.
            while ((nl = pending.indexOf('\n')) >= 0) {
                const QString answer = interpreter.execute(QString::fromUtf8(pending.left(nl)));
                pending.remove(0, nl + 1);
                if (!answer.isEmpty())
                    out() << answer << Qt::endl;
                // Once quit is requested, lines still waiting in the buffer are not executed.
                if (interpreter.quitRequested()) {
                    app.quit();
                    return;
                }
            }
            // A partial line that grows past 4096 bytes without a newline is discarded.
            if (pending.size() > 4096)
                pending.clear();
        });
    }

    // SIGINT and SIGTERM end the event loop cleanly (the request log is flushed and closed).
    if (::pipe(quitSignal) == 0) {
        auto *notifier = new QSocketNotifier(quitSignal[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
        // The handlers are installed only after the notifier exists. If pipe() fails, the signals
        // keep their default action.
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
    }
    // When the loop ends, main() returns and the Simulator's destructor closes every DVR.
    return app.exec();
}
