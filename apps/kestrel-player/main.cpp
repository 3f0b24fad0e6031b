// kestrel-player: plays backed-up DVR recordings, plain or self-playing. One player per user: a
// second start hands its file to the running one over the local socket and ends.
#include "player/PlayerServer.h"
#include "player/PlayerWindow.h"

#include "core/ProgramDirectory.h"
#include "files/PlayRequest.h"
#include "lang/StringTable.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTextStream>
#include <QTimer>

using namespace kestrel;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kestrel-player"));
    QApplication::setApplicationVersion(QStringLiteral(KESTREL_VERSION_TEXT));

    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Plays a backed-up DVR recording, plain or self-playing.\n"
        "CODE is eight hex digits: bits 16-31 the channel (1-16, 0 none), bits 0-15 the\n"
        "minute * 60 + second to start at, e.g. /backup/x.lk3*0002014a (channel 2, 05:30).\n"
        "A player already running for the user takes the file over and no second one starts."));
    p.addHelpOption();
    p.addVersionOption();
    p.addPositionalArgument(QStringLiteral("recording"), QStringLiteral("The file, optionally followed by *CODE."),
        QStringLiteral("[RECORDING[*CODE]]"));
    p.addOption({ QStringLiteral("speed"), QStringLiteral("Playback speed: 1, 2, 4, 8 or 16 (default 1)."),
        QStringLiteral("n") });
    p.addOption({ QStringLiteral("screenshot"),
        QStringLiteral("Write a picture of the window to FILE once the play head reaches --screenshot-at, then end."),
        QStringLiteral("file") });
    p.addOption({ QStringLiteral("screenshot-at"), QStringLiteral("Play-head position in seconds for --screenshot."),
        QStringLiteral("seconds") });
    p.process(app);
    const QStringList args = p.positionalArguments();
    // Only one positional recording is accepted; more than one ends with status 2 before any
    // window opens.
    if (args.size() > 1) {
        QTextStream(stderr) << "kestrel-player: one recording at a time\n";
        return 2;
    }
    // With no argument the player opens empty; otherwise the argument, with its optional *CODE, is
    // parsed into the path and the start code.
    const std::optional<files::PlayRequest> request
        = args.isEmpty() ? std::nullopt : std::optional(files::parsePlayArgument(args.front()));
    const QString screenshot = p.value(QStringLiteral("screenshot"));

    // The runtime directory when it is private, else the program directory (KESTREL_HOME, set by the
    // main program when it starts the player).
    const QString socket = files::playSocketName(core::ProgramDirectory::resolve(QString()).path());
    // A hand-over is tried only when there is a file, no screenshot is wanted and a socket name
    // exists; when a running player of this user takes the file, this process ends with 0 and
    // opens no window. A screenshot run always plays the file itself.
    if (request && screenshot.isEmpty() && !socket.isEmpty() && player::PlayerServer::handOver(socket, *request))
        return 0; // a running player took the file

    const lang::StringTable strings;
    player::PlayerWindow window(strings);
    player::PlayerServer server;
    QString error;
    // A screenshot run never listens. When listening fails the reason is reported, but playback
    // goes on without taking over files from later starts.
    if (screenshot.isEmpty() && !socket.isEmpty() && !server.listen(socket, &error))
        QTextStream(stderr) << "kestrel-player: " << error << " (files are not taken over)\n";
    // Files handed over later by other starts open in this same window.
    QObject::connect(&server, &player::PlayerServer::requested, &window,
        [&window](const files::PlayRequest &r) { window.openRequest(r); });
    window.show();
    if (request)
        window.openRequest(*request);
    // The value is passed on as an integer; text that is no number gives 0.
    if (p.isSet(QStringLiteral("speed")))
        window.setSpeed(p.value(QStringLiteral("speed")).toInt());

    // The picture is taken by polling every 20 ms rather than after a fixed delay, because frames
    // arrive from the loader thread whenever they are decoded.
    if (!screenshot.isEmpty()) {
        // A missing --screenshot-at gives 0, so the picture is taken as soon as no batch is
        // pending.
        const double at = p.value(QStringLiteral("screenshot-at")).toDouble();
        auto *poll = new QTimer(&app);
        QObject::connect(poll, &QTimer::timeout, &app, [&window, &app, screenshot, at] {
            // Not yet: the play head is short of the wanted second, or a batch is still loading
            // and the window would show older frames.
            if (window.session().position() < at || window.session().pendingBatches() > 0)
                return;
            // Paused before the grab so the picture matches the position reached; the exit status
            // is 0 when the file was written, else 1.
            window.session().pause();
            const bool saved = window.grab().save(screenshot);
            app.exit(saved ? 0 : 1);
        });
        poll->start(20);
    }
    return app.exec();
}
