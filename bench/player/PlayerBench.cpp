// bench_player: what pictures cost and what the player shows.
//   1. SyntheticRecording::read of a 256 MiB, 16-channel recording in 262,144-byte reads (as the
//      simulator serves them), without and with pictures, in GB/s;
//   2. the player (offscreen) playing a 16-channel picture recording at each speed for a few
//      seconds: frames shown per second (all tiles together) and per tile, and the frames the
//      loader skipped because newer ones were already due.
// Run it on a release build:  bench_player [--seconds 3] [--mib 256]
#include "player/FrameTile.h"
#include "player/PlayerWindow.h"

#include "files/SyntheticRecording.h"
#include "lang/StringTable.h"
#include "pictures/JpegFramePictures.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>

#include <vector>

using namespace kestrel;

namespace {

files::RecordingShape shape(std::uint64_t bytes, bool pictures)
{
    files::RecordingShape s;
    s.channels = 16;
    s.approximateSize = bytes;
    if (pictures)
        s.pictures = std::make_shared<pictures::JpegFramePictures>(1);
    return s;
}

double readRate(const files::SyntheticRecording &r)
{
    std::vector<std::byte> buffer(262144);
    // Once through to draw the pictures (the simulator keeps them for its lifetime), then timed.
    for (std::uint64_t at = 0; at < r.size(); at += buffer.size())
        r.read(at, std::span(buffer).first(std::size_t(std::min<std::uint64_t>(buffer.size(), r.size() - at))));
    QElapsedTimer t;
    t.start();
    for (std::uint64_t at = 0; at < r.size(); at += buffer.size())
        r.read(at, std::span(buffer).first(std::size_t(std::min<std::uint64_t>(buffer.size(), r.size() - at))));
    return double(r.size()) / double(std::max<qint64>(1, t.nsecsElapsed()));
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser p;
    p.addHelpOption();
    p.addOption({ QStringLiteral("seconds"), QStringLiteral("Wall time per speed (default 3)."), QStringLiteral("s") });
    p.addOption({ QStringLiteral("mib"), QStringLiteral("Size of the played recording (default 256)."), QStringLiteral("n") });
    p.process(app);
    const double seconds = p.value(QStringLiteral("seconds")).isEmpty() ? 3.0 : p.value(QStringLiteral("seconds")).toDouble();
    const std::uint64_t mib = p.value(QStringLiteral("mib")).isEmpty() ? 256 : p.value(QStringLiteral("mib")).toULongLong();
    QTextStream out(stdout);

    out << "Generating (256 MiB, 16 channels, 262,144-byte reads)\n";
    out << QStringLiteral("%1 %2\n").arg(QStringLiteral("payload"), -12).arg(QStringLiteral("GB/s"), 8);
    for (const bool pictures : { false, true }) {
        const files::SyntheticRecording r(1, QStringLiteral("L0701010800_M00"), shape(256ULL << 20, pictures));
        out << QStringLiteral("%1 %2\n")
                   .arg(pictures ? QStringLiteral("pictures") : QStringLiteral("random"), -12)
                   .arg(readRate(r), 8, 'f', 2);
        out.flush();
    }

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.lk3"));
    const files::SyntheticRecording recording(1, QStringLiteral("L0701010800_M00"), shape(mib << 20, true));
    QString error;
    if (!recording.writeTo(path, &error)) {
        QTextStream(stderr) << error << Qt::endl;
        return 1;
    }
    const double framesPerSecondOfRecording = double(recording.frameCount()) / 3600.0;
    out << "\nPlaying " << mib << " MiB, 16 channels, " << QString::number(framesPerSecondOfRecording, 'f', 1)
        << " frames per second of recording, " << seconds << " s per speed\n";
    out << QStringLiteral("%1 %2 %3 %4\n")
               .arg(QStringLiteral("speed"), -6)
               .arg(QStringLiteral("frames/s"), 10)
               .arg(QStringLiteral("per tile"), 10)
               .arg(QStringLiteral("due/s"), 10);
    const lang::StringTable strings;
    player::PlayerWindow window(strings);
    window.resize(1280, 800);
    window.show();
    for (const int speed : player::PlayerSession::Speeds) {
        if (!window.openRequest({ path, 0 }))
            return 1;
        window.setSpeed(speed);
        window.session().setSpeed(speed);
        // The frames shown on opening are not counted.
        while (window.session().pendingBatches() > 0)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        const std::uint64_t before = window.session().framesShown();
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < qint64(seconds * 1000))
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        const double wall = double(t.nsecsElapsed()) / 1e9;
        const double shown = double(window.session().framesShown() - before) / wall;
        out << QStringLiteral("%1 %2 %3 %4\n")
                   .arg(QStringLiteral("%1x").arg(speed), -6)
                   .arg(shown, 10, 'f', 1)
                   .arg(shown / 16, 10, 'f', 1)
                   .arg(framesPerSecondOfRecording * speed, 10, 'f', 1);
        out.flush();
    }
    return 0;
}
