// A fleet of DVRs end to end through the real programs: one simulator process playing N DVRs on
// loopback addresses, `kestrelpro2 dvr import-csv` registering them, `disk assign` giving them a
// backup folder, and `kestrelpro2 --headless` logging them all in and copying. Prints one table.
//
//   bench_fleet [--dvrs 1000] [--first 127.0.1.1] [--files 2] [--file-kb 512] [--copy-seconds 10]
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <cstdio>
#include <sys/resource.h>

namespace {

QTextStream &out()
{
    // A single static stream shared by every table line, so all output goes through one buffer.
    static QTextStream s(stdout);
    return s;
}

struct Sample
{
    qint64 rssKb = 0;
    qint64 hwmKb = 0;
    int threads = 0;
};

// Reads a process's /proc status values, in kB. If the file cannot be opened, for example once the
// process is gone, the result is all zeros.
Sample sampleOf(qint64 pid)
{
    Sample s;
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return s;
    for (const QByteArray &line : f.readAll().split('\n')) {
        // Takes the first word after the colon, so "VmRSS:   12345 kB" gives 12345.
        const auto value
            = [&line] { return line.mid(line.indexOf(':') + 1).trimmed().split(' ').value(0).toLongLong(); };
        if (line.startsWith("VmRSS:"))
            s.rssKb = value();
        else if (line.startsWith("VmHWM:"))
            s.hwmKb = value();
        else if (line.startsWith("Threads:"))
            s.threads = int(value());
    }
    return s;
}

// Walks every file in all subfolders and sums their sizes. The cost grows with the number of
// copied files.
qint64 bytesUnder(const QString &dir)
{
    qint64 total = 0;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    // The first three fields are the 1-, 5- and 15-minute load averages. The result is empty if
    // the file cannot be read.
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll().split(' ').mid(0, 3).join(' ')) : QString();
}

/// Runs `kestrelpro2 ARGS` to its end; its seconds, or -1 on failure.
double runProgram(
    const QString &dataDir, const QStringList &args, const QProcessEnvironment &env, QByteArray *output = nullptr)
{
    QProcess p;
    p.setProcessEnvironment(env);
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral(KESTRELPRO2_PATH), QStringList { QStringLiteral("--data-dir"), dataDir } + args);
    // A run longer than ten minutes or a nonzero exit counts as failure. Its stderr is printed,
    // prefixed with the first two arguments to say which command failed.
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        QTextStream(stderr) << "kestrelpro2 " << args.value(0) << ' ' << args.value(1)
                            << " failed: " << p.readAllStandardError() << Qt::endl;
        return -1;
    }
    if (output)
        *output = p.readAllStandardOutput();
    return double(t.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.addHelpOption();
    p.addOption({ QStringLiteral("dvrs"), QStringLiteral("Number of DVRs (default 1000)."), QStringLiteral("n"),
        QStringLiteral("1000") });
    p.addOption({ QStringLiteral("first"), QStringLiteral("First loopback address (default 127.0.1.1)."),
        QStringLiteral("ip"), QStringLiteral("127.0.1.1") });
    p.addOption({ QStringLiteral("files"), QStringLiteral("Recordings per DVR (default 2)."), QStringLiteral("n"),
        QStringLiteral("2") });
    p.addOption({ QStringLiteral("file-kb"), QStringLiteral("Largest recording in KB (default 512)."),
        QStringLiteral("kb"), QStringLiteral("512") });
    p.addOption({ QStringLiteral("copy-seconds"),
        QStringLiteral("How long the run goes on after all have logged in (default 10)."), QStringLiteral("s"),
        QStringLiteral("10") });
    p.process(app);
    const int dvrs = p.value(QStringLiteral("dvrs")).toInt();
    const quint32 first = QHostAddress(p.value(QStringLiteral("first"))).toIPv4Address();
    const int copySeconds = p.value(QStringLiteral("copy-seconds")).toInt();

    // Two sockets per DVR and a database file or two each: more than the usual 1,024 descriptors.
    rlimit nofile {};
    // Raises the soft descriptor limit to the hard limit; it is left unchanged if it is already
    // there or cannot be read.
    if (getrlimit(RLIMIT_NOFILE, &nofile) == 0 && nofile.rlim_cur < nofile.rlim_max) {
        nofile.rlim_cur = nofile.rlim_max;
        setrlimit(RLIMIT_NOFILE, &nofile);
    }

    QTemporaryDir tmp;
    const QString dataDir = tmp.filePath(QStringLiteral("data"));
    const QString diskDir = tmp.filePath(QStringLiteral("disk"));
    QDir().mkpath(diskDir);

    // The simulator: one process, one DVR per address.
    QProcess sim;
    // The range runs from the first address through the dvrs-th address after it.
    const QString range = QStringLiteral("%1-%2").arg(
        QHostAddress(first).toString(), QHostAddress(first + quint32(dvrs) - 1).toString());
    sim.start(QStringLiteral(LARKSPIRE_SIM_PATH),
        { QStringLiteral("--address-range"), range, QStringLiteral("--port"), QStringLiteral("0"),
            QStringLiteral("--files"), p.value(QStringLiteral("files")), QStringLiteral("--set"),
            QStringLiteral("maxFileSize=%1K").arg(p.value(QStringLiteral("file-kb"))), QStringLiteral("--set"),
            QStringLiteral("minFileSize=%1K").arg(p.value(QStringLiteral("file-kb")).toInt() / 2),
            QStringLiteral("--no-stdin") });
    QStringList csv { QStringLiteral("name,group,address,port,user") };
    QStringList names;
    QElapsedTimer simStart;
    simStart.start();
    bool ready = false;
    // Reads "dvr" lines until the "ports " line appears, or until 60 s pass without output.
    while (!ready && sim.waitForReadyRead(60000)) {
        while (sim.canReadLine()) {
            const QByteArray line = sim.readLine().trimmed();
            if (line.startsWith("dvr ")) {
                const QList<QByteArray> w = line.split(' ');
                const QList<QByteArray> at = w.value(2).split(':');
                // The simulator's zero-based index becomes a four-digit name and a region of 100
                // DVRs; index 150 gives "Shop 0151" in Region 2.
                const QString name = QStringLiteral("Shop %1").arg(w.value(1).toInt() + 1, 4, 10, QLatin1Char('0'));
                names << name;
                csv << QStringLiteral("%1,Region %2,%3,%4,admin")
                           .arg(name)
                           .arg(w.value(1).toInt() / 100 + 1)
                           .arg(QString::fromLatin1(at.value(0)), QString::fromLatin1(at.value(1)));
            }
            ready = ready || line.startsWith("ports ");
        }
    }
    // Every requested DVR must have reported an address, or the run stops before anything is
    // registered.
    if (names.size() != dvrs) {
        QTextStream(stderr) << "the simulator did not start " << dvrs << " DVRs: " << sim.readAllStandardError()
                            << Qt::endl;
        return 1;
    }
    const double simSeconds = double(simStart.nsecsElapsed()) / 1e9;
    const QString csvPath = tmp.filePath(QStringLiteral("fleet.csv"));
    QFile csvFile(csvPath);
    csvFile.open(QIODevice::WriteOnly);
    csvFile.write(csv.join(u'\n').toUtf8() + '\n');
    csvFile.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The CSV has no password column, so the password reaches the commands through the
    // environment.
    env.insert(QStringLiteral("KESTREL_DVR_PASSWORD"), QStringLiteral("1234"));
    // Registration on a fresh program directory: its databases are created by the first command.
    const double registerSeconds
        = runProgram(dataDir, { QStringLiteral("dvr"), QStringLiteral("import-csv"), csvPath }, env);
    QByteArray added; // "E: /tmp/.../disk": mounted volumes took the first letters
    const double diskAddSeconds
        = runProgram(dataDir, { QStringLiteral("disk"), QStringLiteral("add"), diskDir }, env, &added);
    // The letter is the first byte of the add command's output.
    const QString letter = QString::fromLatin1(added.left(1));
    const double assignSeconds
        = runProgram(dataDir, QStringList { QStringLiteral("disk"), QStringLiteral("assign"), letter } + names, env);
    // All three commands run before the check, and any one failing ends the bench.
    if (registerSeconds < 0 || diskAddSeconds < 0 || assignSeconds < 0)
        return 1;

    // The headless program: from its start until every DVR has logged in, then copying.
    QProcess head;
    head.setProcessEnvironment(env);
    head.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer t;
    t.start();
    head.start(
        QStringLiteral(KESTRELPRO2_PATH), { QStringLiteral("--data-dir"), dataDir, QStringLiteral("--headless") });
    head.waitForStarted();
    int logins = 0;
    double allLoggedIn = -1;
    Sample peak;
    QByteArray pending;
    qint64 copyStartBytes = -1;
    QElapsedTimer copyClock;
    int threadsAtAllLoggedIn = 0;
    // The copies: bytes on the backup disk sampled every half second from the start.
    qint64 lastBytes = 0, firstBytesAt = -1, lastGrowthAt = -1;
    QElapsedTimer sampleClock;
    sampleClock.start();
    // Each pass waits up to 100 ms for output, then samples memory and threads, and scans the disk
    // every half second.
    while (head.state() == QProcess::Running) {
        head.waitForReadyRead(100);
        pending += head.readAllStandardOutput();
        qsizetype nl;
        // Only complete lines are examined; a partial line stays in pending until its newline
        // arrives.
        while ((nl = pending.indexOf('\n')) >= 0) {
            if (pending.left(nl).contains(" DVR login ["))
                ++logins;
            pending.remove(0, nl + 1);
        }
        const Sample s = sampleOf(head.processId());
        peak.hwmKb = std::max(peak.hwmKb, s.hwmKb);
        peak.threads = std::max(peak.threads, s.threads);
        // The disk scan is limited to once per half second because each scan walks the whole
        // backup folder.
        if (sampleClock.elapsed() >= 500) {
            sampleClock.restart();
            const qint64 bytes = bytesUnder(diskDir);
            if (bytes > 0 && firstBytesAt < 0)
                firstBytesAt = t.elapsed();
            if (bytes > lastBytes) {
                lastBytes = bytes;
                lastGrowthAt = t.elapsed();
            }
        }
        // The copy phase starts once the login count reaches dvrs. The thread count, the bytes
        // already copied and the start time are all recorded at that moment.
        if (allLoggedIn < 0 && logins >= dvrs) {
            allLoggedIn = double(t.nsecsElapsed()) / 1e9;
            threadsAtAllLoggedIn = s.threads;
            copyStartBytes = bytesUnder(diskDir);
            copyClock.start();
        }
        // This five-minute limit only applies while logins are still missing.
        if (allLoggedIn < 0 && t.elapsed() > 300000)
            break; // not all logged in within five minutes: report what came
        if (copyStartBytes >= 0 && copyClock.elapsed() >= copySeconds * 1000)
            break;
    }
    // All bytes copied, divided by the time between the first sample showing bytes and the last
    // sample showing growth; for example, 40 MB between 3,000 ms and 13,000 ms gives 4 MB/s. The
    // rate is 0 if growth was never seen after the first bytes.
    const double copyRate = lastGrowthAt > firstBytesAt && firstBytesAt >= 0
        ? double(lastBytes) / (double(lastGrowthAt - firstBytesAt) / 1e3)
        : 0;
    // The last sample is taken before terminating, while the process's /proc entry still exists.
    const Sample last = sampleOf(head.processId());
    head.terminate();
    head.waitForFinished(60000);
    sim.terminate();
    sim.waitForFinished(30000);

    out() << "fleet of " << dvrs << " DVRs (" << range << "), " << p.value(QStringLiteral("files"))
          << " recordings of up to " << p.value(QStringLiteral("file-kb")) << " KB each; "
          << QThread::idealThreadCount() << " cores, load " << loadAverage() << Qt::endl;
    // A negative field width left-aligns the label.
    out() << QStringLiteral("| %1 | %2 |").arg(QStringLiteral("measure"), -44).arg(QStringLiteral("value"), 14)
          << Qt::endl;
    out() << "|" << QString(46, u'-') << "|" << QString(16, u'-') << "|" << Qt::endl;
    const auto row = [](const QString &what, const QString &value) {
        out() << QStringLiteral("| %1 | %2 |").arg(what, -44).arg(value, 14) << Qt::endl;
    };
    row(QStringLiteral("simulator up (s)"), QString::number(simSeconds, 'f', 2));
    row(QStringLiteral("dvr import-csv, fresh directory (s)"), QString::number(registerSeconds, 'f', 2));
    row(QStringLiteral("disk add (s)"), QString::number(diskAddSeconds, 'f', 2));
    row(QStringLiteral("disk assign %1 to all (s)").arg(letter), QString::number(assignSeconds, 'f', 2));
    row(QStringLiteral("headless start until all logged in (s)"),
        allLoggedIn < 0 ? QStringLiteral("%1 of %2").arg(logins).arg(dvrs) : QString::number(allLoggedIn, 'f', 2));
    row(QStringLiteral("peak RSS of kestrelpro2 (MB)"),
        QString::number(double(std::max(peak.hwmKb, last.hwmKb)) / 1024, 'f', 1));
    row(QStringLiteral("threads of kestrelpro2 when all logged in"), QString::number(threadsAtAllLoggedIn));
    row(QStringLiteral("peak threads of kestrelpro2 (copy workers too)"), QString::number(peak.threads));
    row(QStringLiteral("bytes copied (MB)"), QString::number(double(lastBytes) / 1e6, 'f', 1));
    row(QStringLiteral("aggregate copy rate while copying (MB/s)"), QString::number(copyRate / 1e6, 'f', 2));
    // The exit code is 1 when not every DVR logged in, even though the table still prints.
    return allLoggedIn < 0 ? 1 : 0;
}
