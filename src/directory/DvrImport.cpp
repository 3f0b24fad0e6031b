/*
 * Copies the DVR records of an older database file, of either source kind, into the configuration
 * working copy. readSource() checks the source table's column types, reads the rows by column
 * position and sorts them by INDEX. run() then gives each row the smallest INDEX free in the
 * working copy and, through uniqueName(), a name not yet taken, and appends it within one
 * transaction. The result counts imported and skipped rows, or carries the error, message and
 * caption when the source cannot be read.
 */
#include "directory/DvrImport.h"

#include "core/Settings.h"
#include "jet/JetDatabase.h"
#include "lang/StringTable.h"
#include "store/DatabaseFiles.h"
#include "store/Records.h"
#include "store/Schema.h"
#include "store/Table.h"

#include <algorithm>
#include <set>
#include <vector>

namespace kestrel::directory {

namespace {

using jet::JetType;

constexpr int TextMarrowFiles = 20205, TextOldFiles = 20206, TextOpenError = 20235, TextMarrowCaption = 20236,
              TextOldCaption = 20237;

const QString SourceTable = QStringLiteral("DVR_TABLE");

/// One source row: the INDEX it is ordered by and the columns that are copied.
struct SourceRow
{
    std::int32_t index = 0;
    QString group, name, ip, mac, user, pwd, desc;
    std::int32_t port = 0;
};

/// Reads every row of the source's DVR_TABLE, by column position; false when the table is
/// missing or its columns are not the source kind's.
bool readSource(const jet::JetDatabase &db, DvrImportSource source, std::vector<SourceRow> *rows, jet::JetError *error)
{
    // On failure `error` has been filled in by the table lookup, and it is passed on unchanged.
    jet::JetTable t = db.table(SourceTable, error);
    if (!t.isOpen())
        return false;
    const bool marrow = source == DvrImportSource::Marrow;
    // Marrow: INDEX, name, IP, MAC, user, password, port, (flags), description, group, (kind).
    // Earlier generation: the first fifteen columns of our own DVR_TABLE, INDEX to DVR_PORT.
    const bool layout = marrow
        ? t.startsWith({ JetType::Long, JetType::Text, JetType::Text, JetType::Text, JetType::Text, JetType::Text,
            JetType::Long, JetType::Long, JetType::Text, JetType::Text })
        : t.startsWith({ JetType::Long, JetType::Text, JetType::Text, JetType::Text, JetType::Text, JetType::Long,
            JetType::Date, JetType::Text, JetType::Text, JetType::Text, JetType::Long, JetType::Text, JetType::Text,
            JetType::Text, JetType::Long });
    // Only a prefix of the columns is checked; extra trailing columns in either source are
    // allowed.
    if (!layout) {
        *error = jet::JetError::Layout;
        return false;
    }
    while (t.next()) {
        SourceRow r;
        r.index = t.integer(0);
        if (marrow) {
            r.name = t.text(1);
            r.ip = t.text(2);
            r.mac = t.text(3);
            r.user = t.text(4);
            r.pwd = t.text(5);
            r.port = t.integer(6);
            r.desc = t.text(8);
            r.group = t.text(9);
        } else {
            r.group = t.text(1);
            r.name = t.text(2);
            r.ip = t.text(3);
            r.mac = t.text(4);
            r.desc = t.text(7);
            r.user = t.text(8);
            r.pwd = t.text(9);
            r.port = t.integer(14);
        }
        rows->push_back(std::move(r));
    }
    // The loop stopping early and the loop reaching the end look the same, so readAll() tells
    // whether every row was read; a damaged table refuses the whole import.
    if (!t.readAll()) {
        *error = jet::JetError::Damaged;
        return false;
    }
    // "ORDER BY INDEX ASC"; rows with the same INDEX keep their stored order.
    std::stable_sort(
        rows->begin(), rows->end(), [](const SourceRow &a, const SourceRow &b) { return a.index < b.index; });
    return true;
}

bool nameTaken(const store::Database &db, const QString &name)
{
    return store::countRows(db, store::schema::DvrTable,
               { QStringLiteral("DVR_NAME = ? COLLATE KNOCASE"), { store::SqlValue(name) }, {} })
        != 0;
}

// Names are compared under KNOCASE as in the editor. Example: with "Cam" and "Cam (0)" taken, "Cam
// (1)" is returned. Rows appended earlier on the same connection count, so duplicates within the
// source are renamed too.
QString uniqueName(const store::Database &db, const QString &name)
{
    if (!nameTaken(db, name))
        return name;
    for (int n = 0;; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)").arg(name).arg(n);
        if (!nameTaken(db, candidate))
            return candidate;
    }
}

} // namespace

DvrImport::DvrImport(const store::DatabaseFiles &files, const core::Settings &settings, const lang::StringTable &texts)
    : m_files(files)
    , m_settings(settings)
    , m_texts(texts)
{
}

QString DvrImport::passwordOf(DvrImportSource source) const
{
    return source == DvrImportSource::Marrow ? m_settings.marrowPassword : m_settings.oldKestrelPassword;
}

// The file name offered in the open dialog for each source kind.
QString DvrImport::proposedFileName(DvrImportSource source)
{
    return source == DvrImportSource::Marrow ? QStringLiteral("MarrowDVRDB.MDB") : QStringLiteral("DBDVR.MDB");
}

// The localized description followed by the pattern, in the pipe-separated form
// "text(.MDB)|*.mdb|".
QString DvrImport::fileFilter(DvrImportSource source) const
{
    return m_texts.text(source == DvrImportSource::Marrow ? TextMarrowFiles : TextOldFiles)
        + QStringLiteral("(.MDB)|*.mdb|");
}

QString DvrImport::caption(DvrImportSource source) const
{
    return m_texts.text(source == DvrImportSource::Marrow ? TextMarrowCaption : TextOldCaption);
}

DvrImportResult DvrImport::run(DvrImportSource source, const QString &path) const
{
    DvrImportResult result;
    // Every refusal carries the same open-error text followed by the path and the source's
    // caption, with the JetError kept for the caller.
    const auto refuse = [&](jet::JetError error) {
        result.error = error;
        result.message = m_texts.text(TextOpenError) + QStringLiteral("\r\n\r\n") + path;
        result.caption = caption(source);
        return result;
    };

    std::vector<SourceRow> rows;
    {
        jet::JetError error = jet::JetError::None;
        const jet::JetDatabase source_db = jet::JetDatabase::open(path, passwordOf(source), &error);
        if (!source_db.isOpen())
            return refuse(error);
        if (!readSource(source_db, source, &rows, &error))
            return refuse(error);
    }
    // An empty source table gives a result with nothing imported and nothing skipped.
    if (rows.empty())
        return result;

    store::Database db = m_files.openDvrWorkingCopy();
    if (!db.isOpen()) {
        // Without a working copy every row is counted as skipped rather than refused.
        result.skipped = static_cast<int>(rows.size());
        return result;
    }
    std::set<std::int32_t> used;
    store::forEachRow<store::DvrRow>(
        db, store::DvrRow::schema(), {}, [&used](const store::Stored<store::DvrRow> &r) { used.insert(r.row.index); });
    // One transaction for the run: a failing insert undoes only itself and the run goes on.
    store::Transaction tx(db);
    store::RowAppender appender(db, store::DvrRow::schema());
    // `next` only moves forward, skipping indexes already used. Example: existing {0, 2} give the
    // imported rows 1, 3, 4 and so on. A row that fails to append leaves its index unused, so the
    // next row takes it.
    std::int32_t next = 0;
    for (const SourceRow &s : rows) {
        while (used.count(next))
            ++next;
        store::DvrRow r;
        r.index = next;
        r.order = next;
        r.group = s.group;
        r.name = uniqueName(db, s.name);
        r.ip = s.ip;
        // A MAC6 names files and tables: only six hexadecimal digits are taken, as the editor does.
        r.mac = store::schema::isMac6(s.mac) ? s.mac.toUpper() : QStringLiteral("000000");
        r.user = s.user;
        r.pwd = s.pwd;
        r.desc = s.desc;
        r.port = s.port;
        r.state = 0;
        // Imported records get the fixed ImportedBackup word and no configuration bits, whatever
        // the source held.
        r.backup = static_cast<std::int32_t>(ImportedBackup);
        r.config = 0;
        if (appender.isValid() && appender.append(r)) {
            used.insert(next);
            ++result.imported;
        } else {
            ++result.skipped;
        }
    }
    // A failed commit writes nothing, so every row counted as imported becomes skipped.
    if (!tx.commit()) {
        result.skipped += result.imported;
        result.imported = 0;
    }
    return result;
}

} // namespace kestrel::directory
