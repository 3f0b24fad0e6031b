/*
 * Reads and edits DVR_TABLE in either the live database file or the configuration working copy,
 * chosen once by the Target given at construction. Every public operation gets its connection from
 * open(), a Handle that either owns a fresh connection or borrows the one shared while
 * inOneTransaction() runs. Edits go through buildRecord() and writeBack() or the store's append
 * and delete calls, and each successful edit reports itself through addChange(). Inside a batch,
 * addChange() only collects entries, and the batch hands them to the pending log after its commit,
 * so rolled-back work leaves no entries.
 */
#include "directory/DvrDirectory.h"

#include "directory/GroupName.h"
#include "directory/SettingTexts.h"
#include "directory/SettingWords.h"
#include "lang/StringTable.h"
#include "logs/ProgramLog.h"
#include "store/DatabaseFiles.h"
#include "store/Table.h"

#include <QHostAddress>
#include <QRegularExpression>

#include <set>

namespace kestrel::directory {

using store::Selection;
using store::SqlValue;

namespace {

// String table ids: one builds the validation message, and the others describe the change entries
// handed to the pending log.
constexpr int TextNotAllowed = 20071, TextNewDvr = 20033, TextUpdate = 20207, TextDeleteDvr = 20078,
              TextSetBackupDisk = 20208;

// Sort clause shared by the listing queries, so records, and the first match of a lookup, always
// come in ascending INDEX.
const QString IndexOrder = QStringLiteral("\"INDEX\" ASC");

SqlValue text(const QString &s) { return SqlValue(s); }

// Drops every whitespace character, so " \t " becomes empty; the login and password checks use it
// to refuse texts made only of blanks.
QString withoutBlanks(const QString &s)
{
    QString out;
    for (QChar c : s) {
        if (!c.isSpace())
            out += c;
    }
    return out;
}

/// Rate limit text → kbit/s: blank or 0 means none; anything but a number 0..10,000,000 (10 Gbit/s)
/// is refused.
std::optional<std::int32_t> parseRateLimit(const QString &text)
{
    // Example: "  " gives 0 (no limit), "512" gives 512, "-1", "abc" or "10000001" give nothing.
    // Text too large for an int makes toInt() fail, so it is refused as well.
    const QString t = text.trimmed();
    if (t.isEmpty())
        return 0;
    bool ok = false;
    const int kbit = t.toInt(&ok, 10);
    if (!ok || kbit < 0 || kbit > 10'000'000)
        return std::nullopt;
    return kbit;
}

/// Port text → port: blank or 0 means the default; anything but a number 0..65535 is refused.
std::optional<std::int32_t> parsePort(const QString &text)
{
    // Example: "" or "0" gives DefaultPort (2710), "8080" gives 8080, "65536" or "x" give nothing.
    // checkCommon() and buildRecord() both rely on this one mapping.
    const QString t = text.trimmed();
    if (t.isEmpty())
        return DvrDirectory::DefaultPort;
    bool ok = false;
    const int port = t.toInt(&ok, 10);
    if (!ok || port < 0 || port > 65535)
        return std::nullopt;
    return port == 0 ? DvrDirectory::DefaultPort : port;
}

// Only upper-case letters pass, so callers upper-case the letter first. A and B are outside the
// range.
bool validLetter(QChar letter) { return letter >= u'C' && letter <= u'Z'; }

} // namespace

/// A connection for one operation: the directory's own, opened for it, or the one shared by the
/// operations of inOneTransaction(). A transaction begun on it is a real one only on its own
/// connection; on the shared one the batch's transaction covers it.
class DvrDirectory::Handle
{
public:
    // Owning form: m_db points into this object's own m_owned. Copying is deleted and no move is
    // declared, so open() can return a Handle by value only through C++17 guaranteed elision, and
    // the pointer never dangles.
    explicit Handle(store::Database owned)
        : m_owned(std::move(owned))
        , m_db(&m_owned)
    {
    }
    // Borrowing form, used inside a batch: m_owned stays default-constructed and unused, and the
    // batch keeps the connection alive.
    explicit Handle(const store::Database *shared)
        : m_db(shared)
        , m_shared(true)
    {
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;

    bool isOpen() const { return m_db->isOpen(); }
    operator const store::Database &() const { return *m_db; }
    const store::Database *operator->() const { return m_db; }

    // A no-op on the shared connection, so the operations can call begin()/commit() the same way
    // inside and outside a batch.
    void begin()
    {
        if (!m_shared)
            m_tx.emplace(*m_db);
    }
    // True when there is no transaction of its own, which covers the shared connection and handles
    // where begin() was never called; then the batch's commit decides.
    bool commit() { return !m_tx || m_tx->commit().ok(); }

private:
    store::Database m_owned;
    const store::Database *m_db;
    bool m_shared = false;
    std::optional<store::Transaction> m_tx;
};

/// What inOneTransaction() keeps while it runs: the shared connection, the INDEXes in use (so a
/// thousand inserts do not read the table a thousand times) and the change entries, handed to
/// the pending log only when the transaction commits.
struct DvrDirectory::Batch
{
    // The connection every operation of the batch borrows through open(); the batch's begin,
    // commit and rollback run on it.
    store::Database db;
    // Sorted set, so nextFreeIndex() can walk it in ascending order like a list of rows; insert()
    // adds to it and remove() takes from it.
    std::set<int> used;
    std::vector<std::pair<int, std::pair<store::DvrRow, QString>>> changes;
};

bool plausibleAddress(const QString &address)
{
    if (address.isEmpty() || address.size() > 253)
        return false;
    // QHostAddress stays null unless the whole text parses as an IPv4 or IPv6 literal.
    if (!QHostAddress(address).isNull())
        return true;
    // Anchored as a whole (\A...\z): "$" would also match before a final line feed.
    static const QRegularExpression host(QRegularExpression::anchoredPattern(
        QStringLiteral("[A-Za-z0-9]([A-Za-z0-9-]{0,62})(\\.[A-Za-z0-9]([A-Za-z0-9-]{0,62}))*\\.?")));
    return host.match(address).hasMatch();
}

// An empty AddressCheck is replaced with plausibleAddress, so m_addressCheck is always callable in
// checkCommon().
DvrDirectory::DvrDirectory(const store::DatabaseFiles &files, Target target, const lang::StringTable &texts,
                           logs::PendingLog *pending, AddressCheck addressCheck)
    : m_files(files)
    , m_target(target)
    , m_texts(texts)
    , m_pending(pending)
    , m_addressCheck(addressCheck ? std::move(addressCheck) : AddressCheck(&plausibleAddress))
{
}

// Inside a batch every operation borrows its connection, so reads see the batch's uncommitted
// writes; otherwise the file for m_target is opened anew for this one operation.
DvrDirectory::Handle DvrDirectory::open() const
{
    if (m_batch)
        return Handle(&m_batch->db);
    return Handle(m_target == Target::Live ? m_files.openDvr() : m_files.openDvrWorkingCopy());
}

bool DvrDirectory::inOneTransaction(const std::function<bool()> &work)
{
    // Nested calls run inside the outer batch, and the outer one alone commits or rolls back.
    if (m_batch)
        return work(); // already inside one
    Batch batch;
    batch.db = m_target == Target::Live ? m_files.openDvr() : m_files.openDvrWorkingCopy();
    if (!batch.db.isOpen())
        return false;
    // all() runs before m_batch is set, so it reads through a connection of its own. This reads
    // the table once for the whole batch instead of once per insert.
    for (const store::DvrRow &r : all())
        batch.used.insert(r.index);
    if (!batch.db.begin())
        return false;
    // From here on, open() hands every operation the shared connection. m_batch points at a local,
    // so it must be cleared on every way out, including by exception.
    m_batch = &batch;
    bool ok = false;
    try {
        ok = work();
    } catch (...) {
        m_batch = nullptr;
        batch.db.rollback();
        throw;
    }
    // Cleared before the commit so that the addChange() calls below go straight to the pending log
    // instead of back into the batch.
    m_batch = nullptr;
    if (!ok || !batch.db.commit()) {
        batch.db.rollback();
        return false;
    }
    // Entries are handed over only now, after a successful commit; a rolled-back batch drops them
    // with the local Batch.
    for (const auto &[textId, change] : batch.changes)
        addChange(textId, change.first, change.second);
    return true;
}

std::vector<store::DvrRow> DvrDirectory::all() const
{
    std::vector<store::DvrRow> out;
    Handle db = open();
    if (!db.isOpen())
        return out;
    for (auto &r : store::selectRows<store::DvrRow>(db, store::DvrRow::schema(), {{}, {}, IndexOrder}))
        out.push_back(std::move(r.row));
    return out;
}

// Quadratic in the number of groups, each record's group compared with every name kept so far.
// Example: groups "Lobby", "LOBBY", "Yard" by INDEX give "Lobby", "Yard", provided sameGroupName()
// counts the first two as one group.
std::vector<QString> DvrDirectory::groups() const
{
    std::vector<QString> names;
    for (const store::DvrRow &r : all()) {
        bool known = false;
        for (const QString &n : names) {
            if (sameGroupName(n, r.group)) {
                known = true;
                break;
            }
        }
        if (!known)
            names.push_back(r.group);
    }
    return names;
}

std::vector<store::DvrRow> DvrDirectory::dvrsOfGroup(const QString &group) const
{
    std::vector<store::DvrRow> out;
    Handle db = open();
    if (!db.isOpen())
        return out;
    // KNOCASE is the collation the store uses for names; the group text is bound as a value, never
    // spliced into the SQL.
    const Selection sel{QStringLiteral("DVR_GROUP = ? COLLATE KNOCASE"), {text(group)}, IndexOrder};
    for (auto &r : store::selectRows<store::DvrRow>(db, store::DvrRow::schema(), sel))
        out.push_back(std::move(r.row));
    return out;
}

std::vector<store::DvrRow> DvrDirectory::dvrsOfDisk(QChar letter) const
{
    std::vector<store::DvrRow> out;
    // Lower-case input is accepted; anything outside C..Z gives an empty list without opening the
    // database.
    if (!validLetter(letter.toUpper()))
        return out;
    Handle db = open();
    if (!db.isOpen())
        return out;
    // instr() rather than LIKE: a letter is a plain character, never a pattern.
    const Selection sel{QStringLiteral("instr(upper(DVR_MANAGER), ?) > 0"), {text(QString(letter.toUpper()))},
                        IndexOrder};
    for (auto &r : store::selectRows<store::DvrRow>(db, store::DvrRow::schema(), sel))
        out.push_back(std::move(r.row));
    return out;
}

std::optional<store::DvrRow> DvrDirectory::read(int index) const
{
    Handle db = open();
    if (!db.isOpen())
        return std::nullopt;
    // No order is given: INDEX is expected to be unique, and only the first row is used.
    const Selection sel{QStringLiteral("\"INDEX\" = ?"), {SqlValue(std::int64_t(index))}, {}};
    auto rows = store::selectRows<store::DvrRow>(db, store::DvrRow::schema(), sel);
    if (rows.empty())
        return std::nullopt;
    return std::move(rows.front().row);
}

std::optional<store::DvrRow> DvrDirectory::findByIndexOrName(const QString &text) const
{
    bool number = false;
    const int index = text.toInt(&number);
    // Example: "12" tries INDEX 12 and falls back to the name "12" when there is no such record;
    // "-3" and "abc" go straight to the name lookup.
    if (number && index >= 0) {
        if (auto r = read(index))
            return r;
    }
    return findByName(text);
}

std::optional<store::DvrRow> DvrDirectory::findByName(const QString &name) const
{
    Handle db = open();
    if (!db.isOpen())
        return std::nullopt;
    // When several names match, IndexOrder makes the one with the lowest INDEX win.
    const Selection sel{QStringLiteral("DVR_NAME = ? COLLATE KNOCASE"), {text(name)}, IndexOrder};
    auto rows = store::selectRows<store::DvrRow>(db, store::DvrRow::schema(), sel);
    if (rows.empty())
        return std::nullopt;
    return std::move(rows.front().row);
}

// Both walks need the indexes in ascending order, as the sorted set and all() give them. Example:
// 0, 1, 3 returns 2 at the first gap; 0, 1, 2 returns 3; no records returns 0.
int DvrDirectory::nextFreeIndex() const
{
    int counter = 0;
    // Inside a batch, the set kept by insert() and remove() replaces a table read, which also
    // counts the batch's own inserts.
    if (m_batch) {
        for (const int used : m_batch->used) {
            if (used != counter)
                return counter;
            ++counter;
        }
        return counter;
    }
    for (const store::DvrRow &r : all()) {
        if (r.index != counter)
            return counter;
        ++counter;
    }
    return counter;
}

Validation DvrDirectory::fail(EditorRow row, const QString &typed) const
{
    // The message is the not-allowed text, the row's title in the current language, a blank line
    // (CRLF twice) and what the operator typed.
    return {row, QStringLiteral("%1: %2\r\n\r\n%3").arg(m_texts.text(TextNotAllowed), rowTitle(row, m_texts), typed)};
}

Validation DvrDirectory::checkCommon(const DvrEditorRows &rows, std::optional<int> editedIndex) const
{
    // Shapes the columns cannot hold are refused up front, before anything is compared.
    if (rows.name.size() > TextWidth)
        return fail(EditorRow::Name, rows.name);
    if (normalForm(rows.group).isEmpty() || rows.group.size() > TextWidth)
        return fail(EditorRow::Group, rows.group);
    if (rows.description.size() > TextWidth)
        return fail(EditorRow::Description, rows.description);

    Handle db = open();
    // Gives 0 when the connection did not open, so every count-based check below then finds no
    // match.
    const auto count = [&db](const QString &where, std::vector<SqlValue> args) {
        return db.isOpen() ? store::countRows(db, store::schema::DvrTable, {where, std::move(args), {}}) : 0;
    };
    const auto addressInvalid = [&] { return rows.address.size() > TextWidth || !m_addressCheck(rows.address); };
    // One DVR per address and port: several DVRs behind one router are told apart by the ports
    // it forwards. A port that cannot be read is the Port row's failure, further down.
    const std::optional<std::int32_t> port = parsePort(rows.port);
    // Address and port are compared as a pair, and only when the port parses; an unreadable port
    // is left for the Port check further down.
    const auto addressTaken = [&](const QString &others, std::vector<SqlValue> args) {
        if (!port)
            return false;
        // The address and port arguments go in front of the caller's, matching the order of the
        // placeholders once `others` is appended, e.g. DVR_IP, DVR_PORT, then INDEX for an edit.
        args.insert(args.begin(), {text(rows.address), SqlValue(std::int64_t(*port))});
        return count(QStringLiteral("DVR_IP = ? COLLATE KNOCASE AND DVR_PORT = ?") + others, std::move(args)) != 0;
    };

    if (!editedIndex) {
        // A new name must not be empty after normalForm(), must differ from its own group, and
        // must not match any existing name or group, either as typed or in normal form.
        const QString norm = normalForm(rows.name);
        if (norm.isEmpty() || norm == normalForm(rows.group))
            return fail(EditorRow::Name, rows.name);
        if (count(QStringLiteral("DVR_NAME = ? COLLATE KNOCASE OR DVR_NAME = ? COLLATE KNOCASE OR "
                                 "DVR_GROUP = ? COLLATE KNOCASE OR DVR_GROUP = ? COLLATE KNOCASE"),
                  {text(rows.name), text(norm), text(rows.name), text(norm)})
            != 0)
            return fail(EditorRow::Name, rows.name);
        if (addressInvalid())
            return fail(EditorRow::Address, rows.address);
        if (addressTaken({}, {}))
            return fail(EditorRow::Address, rows.address);
    } else {
        if (rows.name.isEmpty())
            return fail(EditorRow::Name, rows.name);
        // For an edit the record's own name matches once, so only more than one match of the name
        // counts as taken.
        if (count(QStringLiteral("DVR_NAME = ? COLLATE KNOCASE"), {text(rows.name)}) > 1)
            return fail(EditorRow::Name, rows.name);
        if (db.isOpen()) {
            // One row matching the name as a name or as a group is allowed only when it is the
            // edited record; two or more always fail.
            const Selection same{QStringLiteral("DVR_NAME = ? COLLATE KNOCASE OR DVR_GROUP = ? COLLATE KNOCASE"),
                                 {text(rows.name), text(rows.name)},
                                 {}};
            const auto hits = store::selectRows<store::DvrRow>(db, store::DvrRow::schema(), same);
            if (hits.size() >= 2 || (hits.size() == 1 && hits.front().row.index != *editedIndex))
                return fail(EditorRow::Name, rows.name);
        }
        // Any record whose group equals the typed name refuses it, so a DVR name never doubles as
        // a group name.
        if (count(QStringLiteral("DVR_GROUP = ? COLLATE KNOCASE"), {text(rows.name)}) != 0)
            return fail(EditorRow::Name, rows.name);
        if (addressInvalid())
            return fail(EditorRow::Address, rows.address);
        // The edited record's INDEX is left out, so keeping its own address and port is not a
        // clash.
        if (addressTaken(QStringLiteral(" AND \"INDEX\" <> ?"), {SqlValue(std::int64_t(*editedIndex))}))
            return fail(EditorRow::Address, rows.address);
    }
    // Rows are checked in a fixed order and only the first failure is reported: name, group,
    // description, address, then login, password, port and rate limit.
    if (withoutBlanks(rows.loginId).isEmpty() || rows.loginId.size() > LoginWidth)
        return fail(EditorRow::LoginId, rows.loginId);
    if (withoutBlanks(rows.password).isEmpty() || rows.password.size() > LoginWidth)
        return fail(EditorRow::Password, rows.password);
    // withoutBlanks() refuses a port of blanks here; parsePort() alone would have read it as the
    // default port.
    if (withoutBlanks(rows.port).isEmpty() || !port)
        return fail(EditorRow::Port, rows.port);
    if (!parseRateLimit(rows.rateLimit))
        return fail(EditorRow::RateLimit, rows.rateLimit);
    return {};
}

Validation DvrDirectory::validateNew(const DvrEditorRows &rows) const
{
    return checkCommon(rows, std::nullopt);
}

Validation DvrDirectory::validateEdit(int index, const DvrEditorRows &rows) const
{
    return checkCommon(rows, index);
}

store::DvrRow DvrDirectory::buildRecord(const DvrEditorRows &rows) const
{
    store::DvrRow r;
    r.name = rows.name;
    r.group = rows.group;
    r.ip = rows.address;
    // Only a valid MAC6 is kept, upper-cased; anything else is stored as "000000".
    r.mac = store::schema::isMac6(rows.mac) ? rows.mac.toUpper() : QStringLiteral("000000");
    r.user = rows.loginId;
    r.pwd = rows.password;
    r.desc = rows.description;
    // The fallbacks only apply when the rows were not validated; after checkCommon() both parses
    // succeed.
    r.port = parsePort(rows.port).value_or(DefaultPort);
    r.rate = parseRateLimit(rows.rateLimit).value_or(0);
    r.config = words::stored(encodeConfig(rows, m_texts));
    // encodeBackup() fills the time only when the rows ask for a user-selected date; otherwise
    // r.time stays as the record default and update() keeps the stored one.
    QDateTime userTime;
    r.backup = words::stored(encodeBackup(rows, m_texts, &userTime));
    if (userTime.isValid())
        r.time = userTime;
    return r;
}

DvrEditorRows DvrDirectory::rowsOf(const store::DvrRow &record) const
{
    const SettingTexts s = decodeSettings(words::bits(record.backup), words::bits(record.config), record.time, m_texts);
    DvrEditorRows r;
    r.name = record.name;
    r.group = record.group;
    r.address = record.ip;
    r.mac = record.mac;
    r.loginId = record.user;
    r.password = record.pwd;
    r.port = QString::number(record.port);
    r.description = record.desc;
    r.autoLogin = s.autoLogin;
    r.backup = s.backup;
    r.range = s.range;
    r.weekdays = s.weekdays;
    r.file = s.file;
    r.fileDelete = s.fileDelete;
    r.fileType = s.fileType;
    r.backupEventLog = s.backupEventLog;
    r.bufferSize = s.bufferSize;
    // A stored rate of 0 (none) is shown as an empty row, matching what parseRateLimit() reads
    // back as 0.
    r.rateLimit = record.rate > 0 ? QString::number(record.rate) : QString();
    r.userDate = record.time.date();
    return r;
}

void DvrDirectory::addChange(int textId, const store::DvrRow &record, const QString &remark)
{
    // Without a pending log, changes are written but never reported.
    if (!m_pending)
        return;
    // Inside a batch the entry is held until the commit; inOneTransaction() then calls here again
    // with m_batch cleared.
    if (m_batch) {
        m_batch->changes.push_back({textId, {record, remark}});
        return;
    }
    logs::ProgramLogEntry e;
    e.type = logs::logtype::configuration();
    e.dvrName = record.name;
    e.dvrAddress = record.ip;
    e.dvrMac = record.mac;
    e.description = m_texts.text(textId);
    e.remark = remark;
    m_pending->AddPendingLog(std::move(e));
}

bool DvrDirectory::writeBack(const store::Database &db, std::int64_t rowid, const store::DvrRow &row) const
{
    return store::writeRow(db, store::DvrRow::schema(), rowid, row).ok();
}

std::optional<int> DvrDirectory::insert(const DvrEditorRows &rows)
{
    Handle db = open();
    if (!db.isOpen())
        return std::nullopt;
    // On the shared connection begin() and commit() do nothing, and the batch's transaction covers
    // the insert.
    db.begin();
    store::DvrRow r = buildRecord(rows);
    // The smallest free INDEX also becomes the initial DVR_ORDER. Example: inside a batch with
    // indexes {0, 1, 2} in use, the record gets 3 and the set becomes {0, 1, 2, 3}, so the next
    // insert gets 4.
    r.index = nextFreeIndex();
    r.state = 0;
    r.order = r.index;
    if (!store::appendRow(db, store::DvrRow::schema(), r) || !db.commit())
        return std::nullopt;
    if (m_batch)
        m_batch->used.insert(r.index);
    addChange(TextNewDvr, r);
    return r.index;
}

bool DvrDirectory::update(int index, const DvrEditorRows &rows)
{
    Handle db = open();
    if (!db.isOpen())
        return false;
    const Selection sel{QStringLiteral("\"INDEX\" = ?"), {SqlValue(std::int64_t(index))}, {}};
    auto stored = store::selectRows<store::DvrRow>(db, store::DvrRow::schema(), sel);
    if (stored.empty())
        return false;
    const store::DvrRow &old = stored.front().row;
    store::DvrRow r = buildRecord(rows);
    r.index = old.index;
    r.manager = old.manager;
    r.state = old.state;
    r.order = old.order;
    r.tel = old.tel;
    r.error = old.error;
    // Rows without a user-selected date keep the stored time; DVR_TEL and DVR_ERROR are carried
    // over as well.
    if (!r.time.isValid())
        r.time = old.time;
    if (!writeBack(db, stored.front().rowid, r))
        return false;
    addChange(TextUpdate, r);
    return true;
}

bool DvrDirectory::remove(int index)
{
    // Read first because the change entry needs the deleted record's name, address and MAC; a
    // missing INDEX gives false.
    const std::optional<store::DvrRow> old = read(index);
    if (!old)
        return false;
    Handle db = open();
    if (!db.isOpen())
        return false;
    if (!store::deleteRows(db, store::schema::DvrTable,
                           {QStringLiteral("\"INDEX\" = ?"), {SqlValue(std::int64_t(index))}, {}}))
        return false;
    // Freed within the batch, so a later insert in the same batch reuses this INDEX.
    if (m_batch)
        m_batch->used.erase(index);
    addChange(TextDeleteDvr, *old);
    return true;
}

int DvrDirectory::renameGroup(const QString &oldName, const QString &newName)
{
    // The new name must pass the same shape rule as the Group row in checkCommon(); a failing name
    // gives -1 without opening the database.
    if (normalForm(newName).isEmpty() || newName.size() > TextWidth)
        return -1;
    return changeGroup(oldName, [&newName](store::DvrRow &row) { row.group = newName; });
}

int DvrDirectory::changeGroup(const QString &group, const std::function<void(store::DvrRow &)> &change)
{
    Handle db = open();
    if (!db.isOpen())
        return -1;
    // All rows of the group are rewritten in one transaction on an owned handle; a failed write
    // returns -1 before commit().
    db.begin();
    const Selection sel{QStringLiteral("DVR_GROUP = ? COLLATE KNOCASE"), {text(group)}, IndexOrder};
    auto rows = store::selectRows<store::DvrRow>(db, store::DvrRow::schema(), sel);
    for (auto &r : rows) {
        change(r.row);
        if (!writeBack(db, r.rowid, r.row))
            return -1;
    }
    if (!db.commit())
        return -1;
    // Change entries are added only after the commit succeeded, one per changed record. A group
    // with no records gives 0.
    for (const auto &r : rows)
        addChange(TextUpdate, r.row);
    return static_cast<int>(rows.size());
}

bool DvrDirectory::setOrder(const std::vector<int> &keys) const
{
    Handle db = open();
    if (!db.isOpen())
        return false;
    db.begin();
    store::Statement st = db->prepare(QStringLiteral("UPDATE DVR_TABLE SET DVR_ORDER = ? WHERE \"INDEX\" = ?"));
    // One prepared statement is reused for every key; reset() clears its last run before new
    // values are bound. Example: keys {5, 2} give INDEX 5 order 0 and INDEX 2 order 1, while an
    // unknown key updates nothing.
    for (std::size_t i = 0; i < keys.size(); ++i) {
        st.bind(1, std::int64_t(i));
        st.bind(2, std::int64_t(keys[i]));
        if (!st.run())
            return false;
        st.reset();
    }
    return db.commit();
}

bool DvrDirectory::moveToGroup(int index, const QString &group)
{
    if (normalForm(group).isEmpty() || group.size() > TextWidth)
        return false;
    Handle db = open();
    if (!db.isOpen())
        return false;
    const Selection sel{QStringLiteral("\"INDEX\" = ?"), {SqlValue(std::int64_t(index))}, {}};
    auto rows = store::selectRows<store::DvrRow>(db, store::DvrRow::schema(), sel);
    if (rows.empty())
        return false;
    // Only the group changes, and it is written by rowid without a transaction of its own, being a
    // single write.
    rows.front().row.group = group;
    if (!writeBack(db, rows.front().rowid, rows.front().row))
        return false;
    addChange(TextUpdate, rows.front().row);
    return true;
}

int DvrDirectory::applyGroupSettings(const QString &group, std::uint32_t backup, std::uint32_t config,
                                     const QDateTime &userTime)
{
    // Applied through changeGroup(), so the rule, the transaction and the count are the same as
    // for renaming.
    return changeGroup(group, [&](store::DvrRow &row) {
        row.backup = words::stored(backup);
        row.config = words::stored(config);
        if (userTime.isValid())
            row.time = userTime;
    });
}

QString DvrDirectory::withLetter(const QString &letters, QChar letter)
{
    const QChar l = letter.toUpper();
    if (letters.contains(l))
        return letters;
    QString out = letters;
    // Assumes `letters` is in ascending order and inserts before the first larger letter. Example:
    // "CF" with 'e' gives "CEF", "CF" with 'Z' gives "CFZ", and "CF" with 'f' is returned
    // unchanged.
    qsizetype at = out.size();
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (out[i] > l) {
            at = i;
            break;
        }
    }
    out.insert(at, l);
    return out;
}

QString DvrDirectory::withoutLetter(const QString &letters, QChar letter)
{
    QString out = letters;
    // Removes every copy of the upper-cased letter; the match is case-sensitive, so lower-case
    // letters in `letters` stay.
    out.remove(letter.toUpper());
    return out;
}

bool DvrDirectory::changeLetters(int index, QChar letter, bool add, const QString &diskRoot)
{
    const QChar l = letter.toUpper();
    if (!validLetter(l))
        return false;
    Handle db = open();
    if (!db.isOpen())
        return false;
    const Selection sel{QStringLiteral("\"INDEX\" = ?"), {SqlValue(std::int64_t(index))}, {}};
    auto rows = store::selectRows<store::DvrRow>(db, store::DvrRow::schema(), sel);
    if (rows.empty())
        return false;
    store::DvrRow &r = rows.front().row;
    const QString next = add ? withLetter(r.manager, l) : withoutLetter(r.manager, l);
    // Adding a letter already held, or removing one not held, succeeds without a write or a change
    // entry.
    if (next == r.manager)
        return true;
    r.manager = next;
    if (!writeBack(db, rows.front().rowid, r))
        return false;
    // The change entry's remark names the disk: the given root, else the letter with a colon and
    // backslash, e.g. 'E' gives "E:\".
    addChange(TextSetBackupDisk, r, diskRoot.isEmpty() ? QString(l) + QStringLiteral(":\\") : diskRoot);
    return true;
}

bool DvrDirectory::assignDisk(int index, QChar letter, const QString &diskRoot)
{
    return changeLetters(index, letter, true, diskRoot);
}

bool DvrDirectory::unassignDisk(int index, QChar letter, const QString &diskRoot)
{
    return changeLetters(index, letter, false, diskRoot);
}

} // namespace kestrel::directory
