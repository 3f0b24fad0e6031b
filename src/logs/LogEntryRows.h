#pragma once

#include "dvr/LogPaging.h"
#include "dvr/protocol/DvrLogEntry.h"
#include "store/Records.h"
#include "store/Schema.h"

#include <QString>

#include <optional>

namespace kestrel::core {
class ProgramDirectory;
}
namespace kestrel::store {
class Database;
}

namespace kestrel::logs {

/// How a DVR log entry becomes a row of SYSTEM_LOG or EVENT_LOG and back, and where a download
/// keeps its entries between the two stages. Pure functions, usable on any thread.
namespace logrows {

/// Size of the zero header of a download file; whole 64-byte entries follow it, newest first.
inline constexpr int DownloadHeaderSize = 2;
inline constexpr int EntrySize = 64;

store::TableSchema tableOf(dvr::LogKind kind);
/// "<program directory><MAC6>LOG_<kind>.TMP", e.g. 1A2B3CLOG_0.TMP; empty for an invalid MAC6.
QString downloadFilePath(const core::ProgramDirectory &dir, const QString &mac6, dvr::LogKind kind);

/// A date the log keeps: a real calendar date on or after 2000-01-01. Entries of other dates
/// (a DVR clock that was reset, a slot never written) are neither downloaded nor stored.
bool isStorable(const dvr::protocol::DvrLogEntry &entry);
/// The row of an entry; none when isStorable() is false.
std::optional<store::DvrLogRow> toRow(const dvr::protocol::DvrLogEntry &entry, dvr::LogKind kind);
/// The entry a stored row was made from (the code rebuilt from LEVEL and TYPE).
dvr::protocol::DvrLogEntry fromRow(const store::DvrLogRow &row, dvr::LogKind kind);

/// The newest entry stored in the table of `kind`: the last row in time order, the most recently
/// inserted one among rows of the same time. An entry with code 0 when the table is empty or
/// cannot be read.
dvr::protocol::DvrLogEntry newestStored(const store::Database &db, dvr::LogKind kind);

} // namespace logrows

} // namespace kestrel::logs
