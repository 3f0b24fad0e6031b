/*
 * Finds out which user is at the other end of a local socket and whether that user is this
 * process's effective user. It also finds a runtime directory only that user can enter. isOwnUser
 * feeds peerUid into isSameUser; privateRuntimeDirectory stands alone.
 */
#include "core/LocalPeer.h"

#include <QDir>
#include <QFile>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrel::core::localpeer {

std::optional<uid_t> peerUid(qintptr descriptor)
{
    if (descriptor < 0)
        return std::nullopt;
    ucred credentials {};
    socklen_t size = sizeof credentials;
    // A failed call or a short reply size leaves no credentials to rely on, so the peer counts as
    // unknown.
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials
        || credentials.pid == 0)
        return std::nullopt; // pid 0: no peer (a socket that is not connected)
    return credentials.uid;
}

bool isSameUser(std::optional<uid_t> peer, uid_t self)
{
    return peer && *peer == self;
}

bool isOwnUser(qintptr descriptor)
{
    return isSameUser(peerUid(descriptor), ::geteuid());
}

std::optional<QString> privateRuntimeDirectory()
{
    const QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || !QDir::isAbsolutePath(dir))
        return std::nullopt;
    struct stat st = {};
    // lstat does not follow a link, so a link named by the variable fails S_ISDIR; mode 0700
    // passes the 077 test, 0750 fails it.
    if (::lstat(QFile::encodeName(dir).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()
        || (st.st_mode & 077) != 0)
        return std::nullopt;
    return QDir::cleanPath(dir);
}

} // namespace kestrel::core::localpeer
