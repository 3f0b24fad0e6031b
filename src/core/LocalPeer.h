#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>
#include <sys/types.h>

namespace kestrel::core {

/// Local sockets that carry something only the operator may see or ask for (a file path for the
/// player): where they live and whom they talk to.
///
/// A socket name in a directory every user can write (/tmp) can be taken by another user first,
/// who then receives what was meant for the operator's own process or blocks it. So such sockets
/// live in a directory only the user can enter, and both ends check the other end's user id.
namespace localpeer {

/// The user id of the process at the other end of the connected local socket `descriptor`
/// (SO_PEERCRED): for a server's accepted connection the client, for a client the process that
/// listened. None when it cannot be told (not a connected local socket).
std::optional<uid_t> peerUid(qintptr descriptor);

/// Whether a peer may be talked to: only a process of `self`, the user this process runs as. A
/// peer whose id cannot be told is refused.
bool isSameUser(std::optional<uid_t> peer, uid_t self);
/// isSameUser(peerUid(descriptor), the effective user id of this process).
bool isOwnUser(qintptr descriptor);

/// The user's runtime directory ($XDG_RUNTIME_DIR, without a trailing '/') when it is an absolute
/// path to a directory (not a link) the user owns and no one else may enter; none otherwise
/// (unset, or set to a shared place such as /tmp).
std::optional<QString> privateRuntimeDirectory();

} // namespace localpeer
} // namespace kestrel::core
