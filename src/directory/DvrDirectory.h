#pragma once

#include "directory/DvrEditorRows.h"
#include "store/Records.h"

#include <QChar>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace kestrel::lang {
class StringTable;
}
namespace kestrel::logs {
class PendingLog;
}
namespace kestrel::store {
class Database;
class DatabaseFiles;
} // namespace kestrel::store

namespace kestrel::directory {

/// The outcome of checking an editor's rows: the first failing row and the message the operator
/// is shown ("Not allowed setup: <row>\r\n\r\n<typed text>").
struct Validation
{
    EditorRow row = EditorRow::None;
    QString message;
    bool ok() const { return row == EditorRow::None; }
};

/// The DVR directory (DVR_TABLE): reading, numbering, validating, creating, changing and deleting
/// DVR records, their groups and their backup-disk letters.
///
/// Every operation opens its own connection to the chosen database file and closes it before it
/// returns; nothing is kept open. Changes go to the configuration working copy (WorkingCopy) and
/// become live when the configuration ends with OK; readers outside the configuration use Live.
/// Each change hands a change entry to the pending log, written only when the configuration is
/// confirmed. Names, groups and addresses are bound as values, so any text (quotes, '%',
/// Unicode) is stored and found as typed. Used on one thread at a time.
class DvrDirectory
{
public:
    enum class Target { Live, WorkingCopy };
    /// The address check of the DVR address resolution: false when the text can never name a DVR.
    using AddressCheck = std::function<bool(const QString &address)>;

    DvrDirectory(const store::DatabaseFiles &files, Target target, const lang::StringTable &texts,
                 logs::PendingLog *pending = nullptr, AddressCheck addressCheck = {});

    // Column widths (characters) of the texts a record holds.
    static constexpr int TextWidth = 255;
    static constexpr int LoginWidth = 8;
    static constexpr std::int32_t DefaultPort = 2710;

    /// Every record, by INDEX.
    std::vector<store::DvrRow> all() const;
    /// Group names in the order each first occurs by INDEX; names that are the same group collapse
    /// into the form met first.
    std::vector<QString> groups() const;
    std::vector<store::DvrRow> dvrsOfGroup(const QString &group) const;
    /// Records whose DVR_MANAGER holds the letter.
    std::vector<store::DvrRow> dvrsOfDisk(QChar letter) const;
    std::optional<store::DvrRow> read(int index) const;
    /// A record by its name (as the engine compares: without regard to case).
    std::optional<store::DvrRow> findByName(const QString &name) const;
    /// A DVR named on a command line: by its INDEX when the text is a number that is one, else by
    /// its name (a DVR may be called "12").
    std::optional<store::DvrRow> findByIndexOrName(const QString &text) const;

    /// The smallest INDEX not in use.
    int nextFreeIndex() const;

    Validation validateNew(const DvrEditorRows &rows) const;
    Validation validateEdit(int index, const DvrEditorRows &rows) const;

    /// Inserts a validated record; its INDEX, or nothing when the write failed.
    std::optional<int> insert(const DvrEditorRows &rows);
    /// Rewrites a record from the rows, keeping INDEX, DVR_MANAGER, DVR_STATE and DVR_ORDER.
    bool update(int index, const DvrEditorRows &rows);
    bool remove(int index);
    /// Every record of the old group gets the new name; the number of records changed, -1 on failure.
    int renameGroup(const QString &oldName, const QString &newName);
    bool moveToGroup(int index, const QString &group);
    /// The display order: the i-th key gets DVR_ORDER i, in one transaction (all or nothing).
    /// Records not named keep theirs.
    bool setOrder(const std::vector<int> &keys) const;
    /// Every record of the group gets the setting words (and, for "User Select", the date).
    int applyGroupSettings(const QString &group, std::uint32_t backup, std::uint32_t config,
                           const QDateTime &userTime = {});

    /// Adds the letter to the record's DVR_MANAGER (kept in ascending order). `diskRoot`, when
    /// given, names the disk in the change entry. False when the letter is not C..Z or the record
    /// cannot be written.
    bool assignDisk(int index, QChar letter, const QString &diskRoot = {});
    bool unassignDisk(int index, QChar letter, const QString &diskRoot = {});

    /// The letters after an assignment or a removal (pure helpers of the two operations above).
    static QString withLetter(const QString &letters, QChar letter);
    static QString withoutLetter(const QString &letters, QChar letter);

    /// Runs `work` with every operation of this directory on one connection and inside one
    /// transaction: committed when `work` returns true, rolled back otherwise (nothing written,
    /// no change entries kept). For many changes at once (bulk registration): one connection,
    /// one sync to disk. False when the database cannot be opened or the commit fails.
    bool inOneTransaction(const std::function<bool()> &work);

    /// Builds the record the rows describe (the INDEX-related columns are left to the caller).
    store::DvrRow buildRecord(const DvrEditorRows &rows) const;
    /// The editor's rows for a stored record, in the current language.
    DvrEditorRows rowsOf(const store::DvrRow &record) const;

private:
    class Handle;
    struct Batch;
    Handle open() const;
    Validation fail(EditorRow row, const QString &typed) const;
    Validation checkCommon(const DvrEditorRows &rows, std::optional<int> editedIndex) const;
    void addChange(int textId, const store::DvrRow &record, const QString &remark = {});
    bool writeBack(const store::Database &db, std::int64_t rowid, const store::DvrRow &row) const;
    /// Applies `change` to every DVR of the group in one transaction; the number changed, or -1.
    int changeGroup(const QString &group, const std::function<void(store::DvrRow &)> &change);
    bool changeLetters(int index, QChar letter, bool add, const QString &diskRoot);

    const store::DatabaseFiles &m_files;
    Target m_target;
    const lang::StringTable &m_texts;
    logs::PendingLog *m_pending;
    AddressCheck m_addressCheck;
    Batch *m_batch = nullptr; ///< set while inOneTransaction() runs
};

/// A plausible DVR address: an IPv4/IPv6 literal or a host name of letters, digits, '-' and '.'.
bool plausibleAddress(const QString &address);

} // namespace kestrel::directory
