#pragma once

#include "core/ProgramDirectory.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QLocalServer;

namespace kestrel::app {

/// The program that runs for a program directory, as another process sees it.
struct RunningProgram
{
    qint64 pid = 0;
    /// `SingleInstance::WindowMode` or `SingleInstance::HeadlessMode`.
    QString mode;
};

/// Keeps one running program per program directory, whoever starts it.
///
/// The running program holds an exclusive lock on `kestrelpro2.lock` in the program directory for
/// as long as it runs and writes its process id and mode ("window" or "headless") into it. The
/// lock belongs to the open file, not to the process: it cannot be lost while the program runs,
/// and ends with the process however it ends, so a crashed program leaves nothing to clean up.
/// Commands ask `find()` whether a program runs before they touch a database.
///
/// A second start asks the first to come to the front through a local socket in the program
/// directory (or, when that path is too long for a socket, in the user's runtime directory). Both
/// ends check that the other is the same user.
///
/// Lives on the main thread.
class SingleInstance final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SingleInstance)

public:
    static constexpr const char *LockFile = "kestrelpro2.lock";
    static constexpr const char *SocketFile = "kestrelpro2.socket";
    static constexpr const char *WindowMode = "window";
    static constexpr const char *HeadlessMode = "headless";

    enum class Claim {
        Claimed, ///< this process is now the running program
        Running, ///< another program runs for the directory; it has been asked to come forward
        Failed, ///< the directory or its lock file cannot be made; see the error
    };

    SingleInstance(core::ProgramDirectory dir, QString mode, QObject *parent = nullptr);
    ~SingleInstance() override;

    /// Creates the program directory when it is missing and takes its lock.
    Claim claim(QString *error = nullptr);

    /// The program running for `dir`, if any. Never takes or disturbs the lock.
    static std::optional<RunningProgram> find(const core::ProgramDirectory &dir);
    /// Where the running program listens for another start; empty when no path fits.
    static QString socketPath(const core::ProgramDirectory &dir);

Q_SIGNALS:
    /// Another start asked this instance to show itself.
    void raiseRequested();

private:
    void onNewConnection();
    void askToComeForward() const;

    core::ProgramDirectory m_dir;
    QString m_mode;
    int m_lock = -1;
    std::unique_ptr<QLocalServer> m_server;
};

} // namespace kestrel::app
