#pragma once

#include "store/Database.h"
#include "store/Schema.h"

#include <QString>

namespace kestrel::backup {

/// The catalogue table FILE_<MAC6> as this program keeps it: the shared columns, then
/// FILE_SHA256 (hex SHA-256 of a completed copy's recording bytes, player head excluded; empty
/// otherwise). Catalogues of older versions lack the last column; `ensure` adds it, so they keep
/// working, and adds the indexes that keep look-ups off full scans.
namespace cataloguetable {

inline constexpr const char *ShaColumn = "FILE_SHA256";
inline constexpr int ShaWidth = 64;

/// The table with the SHA-256 column; the name is empty when `mac6` is not a MAC6.
store::TableSchema schema(const QString &mac6);
/// Adds FILE_SHA256 when missing and creates the indexes (idempotent). False when the table
/// does not exist or cannot be changed.
bool ensure(const store::Database &db, const QString &mac6);

} // namespace cataloguetable

} // namespace kestrel::backup
