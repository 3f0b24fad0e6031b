#pragma once

#include "dvr/LogPaging.h"
#include "dvr/protocol/DvrLogEntry.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>

#include <cstdint>

namespace kestrel::dvr {

/// Event classes of a DVR client.
enum class EventClass : std::uint16_t {
    Session = 0, ///< session state
    Connection = 1, ///< connection and login
    Data = 2, ///< information/setup/status and log replies
    FileList = 8,
    Transfer = 16,
};

/// Event codes (the second number of an event).
namespace code {
inline constexpr std::uint16_t None = 0;
inline constexpr std::uint16_t LoggedIn = 4; ///< class Connection: login succeeded; class Session: refreshed
inline constexpr std::uint16_t ListComplete = 6; ///< class FileList
inline constexpr std::uint16_t FileOpen = 8; ///< class Transfer, detail = file size
inline constexpr std::uint16_t StatusStored = 23; ///< class Data
inline constexpr std::uint16_t LogPage = 27; ///< class Data
inline constexpr std::uint16_t DataArrived = 33; ///< class Transfer
} // namespace code

/// Event details with a fixed meaning (the owner turns them into texts).
namespace detail {
inline constexpr std::int64_t ReadRefused = 0; ///< (Transfer, 0): a read request was refused
inline constexpr std::int64_t ConnectFailed = 2; ///< "Socket connection error"
inline constexpr std::int64_t Disconnected = 3; ///< "System is disconnected"
inline constexpr std::int64_t NoFiles = 6; ///< "Failure the file list!"
inline constexpr std::int64_t EmptyStatus = 16;
inline constexpr std::int64_t NotAuthorized = 17; ///< "This ID is not authorized" (and refused list/info)
inline constexpr std::int64_t LoginOk = 18;
inline constexpr std::int64_t OpenRefused = 19;
inline constexpr std::int64_t TooManyUsers = 20; ///< "Maximum user number exceeded!..."
inline constexpr std::int64_t WrongPassword = 21; ///< "Confirm the user ID or password"
inline constexpr std::int64_t LogRefused = 27;
inline constexpr std::int64_t CloseRefused = 37;
} // namespace detail

/// One outcome of a DVR client: class, code, two parameters and a detail. Where the detail
/// stands for data (a block of a transfer, a status block, a log page), the data travels in the
/// event by value (implicitly shared), so the event may be queued to another thread safely.
struct DvrEvent
{
    int controlId = 0;
    EventClass eventClass = EventClass::Session;
    std::uint16_t code = 0;
    std::uint16_t param1 = 0;
    std::uint16_t param2 = 0;
    std::int64_t detail = 0;

    std::uint32_t offset = 0; ///< DataArrived: file offset of `data`
    QByteArray data; ///< DataArrived: the block; StatusStored: the status block
    LogPageState logState; ///< LogPage: the paging state after this page
    LogKind logKind = LogKind::System;
    QList<protocol::DvrLogEntry> logEntries; ///< LogPage: the page's entries, newest last

    bool is(EventClass c, std::uint16_t k, std::int64_t d) const { return eventClass == c && code == k && detail == d; }
    /// A failure event (code 0) of class `c` with detail `d`.
    bool isFailure(EventClass c, std::int64_t d) const { return is(c, code::None, d); }
};

} // namespace kestrel::dvr

Q_DECLARE_METATYPE(kestrel::dvr::DvrEvent)
