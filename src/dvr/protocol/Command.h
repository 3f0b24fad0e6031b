#pragma once

#include <cstdint>

namespace kestrel::dvr::protocol {

/// Command codes of the DVR protocol. A reply carries the code of its request.
enum class Command : std::uint16_t {
    Login = 0x0101, ///< client → DVR: enciphered credentials; reply: DvrLoginInfo
    EndSession = 0x0200, ///< DVR → client, unsolicited: the status says why the session ends
    KeepAlive = 0x0300, ///< client → DVR every keep-alive interval; never answered
    Logout = 0x0400, ///< client → DVR when the connection is dropped; DVR → client like EndSession
    Information = 0x0401, ///< information block, enciphered, with check value
    Setup = 0x0108, ///< setup block, enciphered, with check value
    Status = 0x0308, ///< status block, enciphered
    RefreshLogin = 0x0608, ///< DvrLoginInfo again
    FileCount = 0x0701, ///< number of recorded files
    FilePage = 0x0102, ///< one page of DvrFileRecord
    OpenFile = 0x0D01, ///< open a recording for transfer
    ReadFile = 0x0502, ///< one block of the open recording
    CloseTransfer = 0x0901, ///< end the transfer
    SystemLog = 0x0A01, ///< system log paging
    EventLog = 0x0B01, ///< event log paging
};

/// Reply status values that the client gives a meaning to. Zero is success everywhere.
namespace status {
inline constexpr std::uint16_t Ok = 0;
inline constexpr std::uint16_t WrongPassword = 0x0101; ///< login reply: wrong ID or password
inline constexpr std::uint16_t NotAuthorized = 0x0400; ///< login reply: ID not authorised
inline constexpr std::uint16_t TooManyUsers = 0x0200; ///< end of session: too many users
inline constexpr std::uint16_t SessionEnded = 0x0300; ///< end of session: the DVR ended it
} // namespace status

/// Sizes fixed by the protocol.
namespace sizes {
inline constexpr int Header = 8;
inline constexpr int Credentials = 16; ///< login request payload
inline constexpr int LoginInfo = 512; ///< DvrLoginInfo as the client keeps it
inline constexpr int LoginGenerationOffset = 294;
inline constexpr int InformationBig = 1024;
inline constexpr int InformationLittle = 2048;
inline constexpr int SetupBlock = 4096;
inline constexpr int StatusBig = 132;
inline constexpr int StatusLittle = 160;
inline constexpr int FileRecord = 40;
inline constexpr int FileName = 16;
inline constexpr std::uint32_t FilePageRecords = 1024;
inline constexpr int LogEntry = 64;
inline constexpr int LogEntriesPerUnit = 8;
inline constexpr int LogPageEntries = 16;
/// Largest payload a client accepts from a DVR. The biggest legitimate reply is a data block of
/// a transfer (8 bytes + the block the client asked for); anything larger is treated as a broken
/// peer and ends the connection.
inline constexpr std::uint32_t MaxPayload = 8u * 1024u * 1024u;
/// Largest block a client asks for in one read request, so that the reply fits MaxPayload.
inline constexpr std::uint32_t MaxReadBlock = MaxPayload - 8u;
/// Largest reply a client accepts for a command whose reply size the protocol bounds: a page of
/// the file list (1,024 records), a log page (the most a DVR serves in one reply, 256 units of 8
/// entries), and every other reply (login information, liveness blocks, counts, refusals and
/// codes the client does not know), all far below 64 KiB. A read reply may carry 8 bytes more
/// than the largest block asked for on the connection.
inline constexpr std::uint32_t MaxFilePageReply = 8u + FilePageRecords * FileRecord;
inline constexpr std::uint32_t MaxLogReply = 12u + 256u * LogEntriesPerUnit * LogEntry;
inline constexpr std::uint32_t MaxOtherReply = 64u * 1024u;
} // namespace sizes

} // namespace kestrel::dvr::protocol
