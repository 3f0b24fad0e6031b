// kestrel-player: plays backed-up DVR recordings, plain or self-playing. One player per user: a
// second start hands its file to the running one over the local socket and ends.
#include "player/PlayerServer.h"
#include "player/PlayerWindow.h"

#include "files/PlayRequest.h"
#include "lang/StringTable.h"

#include <QApplication>
#include <QTextStream>

using namespace kestrel;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kestrel-player"));
    QApplication::setApplicationVersion(QStringLiteral(KESTREL_VERSION_TEXT));
    const QStringList args = QApplication::arguments().mid(1);
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h")) || args.size() > 1) {
        QTextStream(args.size() > 1 ? stderr : stdout)
            << "Usage: kestrel-player [RECORDING[*CODE]]\n"
               "Plays a backed-up recording (plain or self-playing). CODE is eight hex digits:\n"
               "bits 16-31 the channel (1-16), bits 0-15 minute * 60 + second to start at.\n";
        return args.size() > 1 ? 2 : 0;
    }
    const std::optional<files::PlayRequest> request
        = args.isEmpty() ? std::nullopt : std::optional(files::parsePlayArgument(args.front()));

    const QString socket = files::playSocketName();
    if (request && player::PlayerServer::handOver(socket, *request))
        return 0; // a running player took the file

    const lang::StringTable strings;
    player::PlayerWindow window(strings);
    player::PlayerServer server;
    QString error;
    if (!server.listen(socket, &error))
        QTextStream(stderr) << "kestrel-player: " << error << " (files are not taken over)\n";
    QObject::connect(&server, &player::PlayerServer::requested, &window,
        [&window](const files::PlayRequest &r) { window.openRequest(r); });
    window.show();
    if (request)
        window.openRequest(*request);
    return app.exec();
}
