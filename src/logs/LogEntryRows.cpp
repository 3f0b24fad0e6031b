/*
 * Converts between DVR log entries and rows of the system or event log table, names the per-DVR
 * download file, and finds the newest stored entry. Because toRow and fromRow reverse each other
 * for storable entries, newestStored can give a download an entry it can compare with incoming
 * ones. isStorable filters dates both when downloading and when storing.
 */
#include "logs/LogEntryRows.h"

#include "core/ProgramDirectory.h"
#include "store/Database.h"

namespace kestrel::logs::logrows {

using dvr::LogKind;
using dvr::protocol::DvrLogEntry;

namespace {

// The LEVEL every event-log row gets; fromRow ignores it and rebuilds the code from TYPE alone.
constexpr std::int32_t EventLevel = 0x400;

} // namespace

store::TableSchema tableOf(LogKind kind)
{
    return kind == LogKind::System ? store::schema::systemLog() : store::schema::eventLog();
}

QString downloadFilePath(const core::ProgramDirectory &dir, const QString &mac6, LogKind kind)
{
    if (!store::schema::isMac6(mac6))
        return {};
    // The kind's enum value becomes the digit after LOG_, so each DVR has one file per kind; the
    // MAC6 is upper-cased so case variants share a file.
    return dir.file(QStringLiteral("%1LOG_%2.TMP").arg(mac6.toUpper()).arg(static_cast<int>(kind)));
}

bool isStorable(const DvrLogEntry &e)
{
    // The year test comes first; QDate and QTime then reject impossible fields such as month 13 or
    // hour 24, while msec is not checked at all.
    return e.year >= 2000 && QDate::isValid(e.year, e.month, e.day) && QTime::isValid(e.hour, e.minute, e.second);
}

std::optional<store::DvrLogRow> toRow(const DvrLogEntry &e, LogKind kind)
{
    if (!isStorable(e))
        return std::nullopt;
    store::DvrLogRow r;
    if (kind == LogKind::System) {
        // System codes split into the top four bits and the rest: 0x2103 gives LEVEL 0x2000 and
        // TYPE 0x103, and fromRow ORs them back together.
        r.level = e.code & 0xF000;
        r.type = e.code & 0x0FFF;
    } else {
        r.level = EventLevel;
        r.type = e.code;
    }
    // The 16-bit signed cast keeps the bit pattern (0xFFFF is stored as -1), and fromRow casts it
    // back to the same unsigned value.
    r.value = static_cast<std::int16_t>(e.value);
    r.date = QDate(e.year, e.month, e.day);
    r.time = QTime(e.hour, e.minute, e.second);
    r.msec = static_cast<std::int16_t>(e.msec);
    r.data = QString::fromLatin1(e.text.left(DvrLogEntry::TextSize));
    return r;
}

DvrLogEntry fromRow(const store::DvrLogRow &r, LogKind kind)
{
    DvrLogEntry e;
    // The event log keeps the whole code in TYPE; LEVEL is a constant there. Rebuilding it from
    // TYPE alone also gives back event codes that lack the level's bit.
    e.code = static_cast<std::uint16_t>(kind == LogKind::System ? (r.level | r.type) : r.type);
    e.value = static_cast<std::uint16_t>(r.value);
    if (r.date.isValid()) {
        e.year = static_cast<std::uint16_t>(r.date.year());
        e.month = static_cast<std::uint8_t>(r.date.month());
        e.day = static_cast<std::uint8_t>(r.date.day());
    }
    if (r.time.isValid()) {
        e.hour = static_cast<std::uint8_t>(r.time.hour());
        e.minute = static_cast<std::uint8_t>(r.time.minute());
        e.second = static_cast<std::uint8_t>(r.time.second());
    }
    e.msec = static_cast<std::uint16_t>(r.msec);
    QByteArray text = r.data.toLatin1().left(DvrLogEntry::TextSize);
    // Stored text may hold NUL bytes copied from the entry's field; the entry keeps only what
    // precedes the first.
    const qsizetype nul = text.indexOf('\0');
    if (nul >= 0)
        text.truncate(nul);
    e.text = text;
    return e;
}

DvrLogEntry newestStored(const store::Database &db, LogKind kind)
{
    const store::TableSchema table = tableOf(kind);
    // A closed database, a missing table, a failed statement or an empty table all yield a default
    // entry, which the download treats as nothing stored.
    if (!db.isOpen() || !db.tableExists(table.name))
        return {};
    // Served from the time-order index backwards: one row, however large the log.
    store::Statement st = db.prepare(QStringLiteral("SELECT %1 FROM %2 ORDER BY LOG_DATE DESC, LOG_TIME DESC, "
                                                    "MSEC DESC, rowid DESC LIMIT 1")
                                         .arg(table.columnList(), store::Database::quotedIdentifier(table.name)));
    if (!st.isValid() || !st.next())
        return {};
    return fromRow(store::DvrLogRow::read(st, 0), kind);
}

} // namespace kestrel::logs::logrows
