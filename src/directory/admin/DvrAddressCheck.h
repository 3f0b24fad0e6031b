#pragma once

#include "directory/DvrDirectory.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace kestrel::core {
struct Settings;
}

namespace kestrel::directory::admin {

/// The address resolution a check uses: IPv4 in host order, 0 for a text that names no address,
/// all bits set for a dynamic-DNS query that went unanswered (dvr::AddressResolver::resolve).
using AddressResolve = std::function<std::uint32_t(const QString &address)>;

/// Whether `address` may stand in a DVR record, by the rules of the DVR address resolution: a
/// dotted text needs four parts, the first three at most 255 (the fourth too: a dotted text
/// that converts to all bits set is no DVR's address); a host name must resolve. A dynamic-DNS
/// name whose query goes unanswered is accepted (the name server may be out of reach now).
///
/// The resolution can take seconds (a name server that does not answer), so it runs on a thread
/// of its own while the caller's event loop keeps turning; the call returns when it is done.
/// `dvr add` and `dvr edit` check addresses through this; so should anything else that enters DVRs.
bool isUsableDvrAddress(const QString &address, const AddressResolve &resolve);

/// The check over the program's own resolver (dynamic-DNS domain and name server from
/// `settings`), for DvrDirectory.
DvrDirectory::AddressCheck resolvingAddressCheck(const core::Settings &settings);

} // namespace kestrel::directory::admin
