// The commands of the engine's callers, each answered with a result: logins and logouts, copies,
// marks, log backups, deleting backed-up copies, the display order, the catalogue by day.
#include "backup/DiskTable.h"
#include "backup/FileCatalogue.h"
#include "backup/LocalBackupFile.h"
#include "directory/DvrDirectory.h"
#include "engine/EngineUnit.h"
#include "lang/StringTable.h"
#include "logs/ProgramLog.h"
#include "store/DatabaseFiles.h"
#include "store/Table.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <cstring>
#include <map>

namespace kestrel::engine {

namespace {
// Looked up in the string table for the description of the log row written for each removed copy.
constexpr int TextCopyDeleted = 20232; ///< "Manual Delete": a copy the operator deleted
}

// Asks for a login only when the session has none, and finishes the ticket as success once that
// call returns; the login's own outcome is not part of this result.
void BackupEngine::login(quint64 ticket, int key)
{
    Unit *u = unit(key);
    if (!u)
        return finish(ticket, false, QStringLiteral("no DVR with INDEX %1").arg(key));
    if (!u->session->isLoggedIn())
        u->session->login(false); // the operator's login, whatever "Auto Login" says
    finish(ticket, true);
}

// Logs out whatever the session's state, and publishes the DVR before the result so callers see
// the change first.
void BackupEngine::logout(quint64 ticket, int key)
{
    Unit *u = unit(key);
    if (!u)
        return finish(ticket, false, QStringLiteral("no DVR with INDEX %1").arg(key));
    u->session->logoutByUser();
    publishDvr(*u);
    finish(ticket, true);
}

void BackupEngine::refreshFileList(quint64 ticket, int key)
{
    // Needs a logged-in session; when loggedIn gives null, no result is sent from this method.
    if (Unit *u = loggedIn(ticket, key)) {
        u->session->RefreshFileList();
        finish(ticket, true);
    }
}

void BackupEngine::startBackup(quint64 ticket, int key)
{
    if (Unit *u = loggedIn(ticket, key)) {
        u->session->StartNextCopy();
        publishDvr(*u);
        finish(ticket, true);
    }
}

void BackupEngine::stopBackup(quint64 ticket, int key)
{
    // Unlike startBackup, needs only that the DVR exists, not a login.
    Unit *u = unit(key);
    if (!u)
        return finish(ticket, false, QStringLiteral("no DVR with INDEX %1").arg(key));
    u->session->StopCopy(true);
    publishDvr(*u);
    finish(ticket, true);
}

void BackupEngine::setMarks(quint64 ticket, int key, const MarkScope &scope, bool checked)
{
    Unit *u = loggedIn(ticket, key);
    if (!u)
        return;
    // Counts only marks that really flip: checking all five files when two are already checked
    // gives 3.
    int count = 0;
    for (backup::BackupFileEntry &e : u->session->dvrFiles()) {
        // Day compares the date an entry begins on, Names the entry's exact name.
        const bool inScope = scope.kind == MarkScope::Kind::All
            || (scope.kind == MarkScope::Kind::Day && e.begin.date() == scope.day)
            || (scope.kind == MarkScope::Kind::Names && scope.names.contains(e.name));
        if (inScope && e.checked != checked) {
            e.checked = checked;
            ++count;
        }
    }
    publishFileChanges(*u);
    finish(ticket, true, {}, count);
}

void BackupEngine::backupLog(quint64 ticket, int key, dvr::LogKind kind)
{
    Unit *u = loggedIn(ticket, key);
    if (!u)
        return;
    // Only a started backup republishes the DVR; a log backup already running, or a DVR not yet
    // logged in, fails with the DVR's name in the message.
    switch (u->logBackup->StartLogBackup(kind)) {
    case logs::DvrLogBackup::StartResult::Started:
        publishDvr(*u);
        return finish(ticket, true);
    case logs::DvrLogBackup::StartResult::Busy:
        return finish(ticket, false, QStringLiteral("a log backup of %1 is running").arg(u->session->name()));
    case logs::DvrLogBackup::StartResult::NoMac:
        return finish(ticket, false, QStringLiteral("%1 has not logged in yet").arg(u->session->name()));
    }
}

void BackupEngine::deleteCopies(quint64 ticket, int key, const QString &mac6, const QStringList &localPaths)
{
    // The disk table and the pools exist only after the engine started: the disks check each path,
    // and the pools load a removed DVR's catalogue.
    if (!m_disks || !m_pools)
        return finish(ticket, false, QStringLiteral("the engine has not started"));
    // May run later, when a catalogue load ends, so the paths are captured by value and the unit
    // is looked up inside; a key below 0 has no unit.
    withCatalogue(key, mac6, [this, ticket, key, localPaths](backup::FileCatalogue *catalogue) {
        if (!catalogue)
            return finish(ticket, false, QStringLiteral("no catalogue of this DVR"));
        Unit *u = key >= 0 ? unit(key) : nullptr;
        const QString dir = QStringLiteral("Backup/%1/").arg(catalogue->mac6());
        int deleted = 0;
        QString refused, linked;
        std::map<QDate, bool> days;
        for (const QString &path : localPaths) {
            // Only a copy of this DVR on a backup disk: a catalogue row is no licence to delete
            // anything else.
            const backup::BackupDisk *disk = m_disks->diskOfPath(path);
            // A path passes only under its disk's root followed by Backup, the catalogue's MAC6
            // and a slash, and without /../; refused keeps only the last failing path, and the
            // others are still processed.
            if (!disk || !path.startsWith(disk->root + dir) || path.contains(QLatin1String("/../"))) {
                refused = path;
                continue;
            }
            // Deleting the file being copied first stops the copy, then resets its entry to not
            // copied, with no path or progress.
            if (u && u->session->isCopying()) {
                const int current = u->session->currentIndex();
                auto &files = u->session->dvrFiles();
                if (current >= 0 && current < static_cast<int>(files.size())
                    && files[static_cast<std::size_t>(current)].localPath == path) {
                    u->session->StopCopy(true); // the operator deletes the copy being made
                    backup::BackupFileEntry &e = files[static_cast<std::size_t>(current)];
                    e.state = backup::BackupFileEntry::OnDvr;
                    e.copied = e.localSize = e.headerSize = 0;
                    e.percent = 0;
                    e.localPath.clear();
                    e.checked = e.selected = false;
                }
            }
            // Walks from the disk's root without following a link planted on the way or as the file.
            const backup::localfile::Removed removed = backup::localfile::remove(disk->root, path);
            const bool existed = removed.removed();
            // A missing file goes on to the catalogue; any other failure reports a system error,
            // using strerror's text when no reason is given, and leaves the catalogue alone.
            if (!existed && removed.outcome != backup::localfile::Removed::Outcome::Missing) {
                const QString text
                    = removed.reason.isEmpty() ? QString::fromLocal8Bit(std::strerror(removed.error)) : removed.reason;
                Q_EMIT systemError({ removed.error, text, path });
                if (removed.outcome == backup::localfile::Removed::Outcome::Refused)
                    linked = removed.reason;
                continue;
            }
            // Collected first and marked after the walk, so the catalogue is not changed inside
            // forEach; rows already deleted are marked again only when the file really existed.
            std::vector<int> positions;
            catalogue->forEach([&](int i, const backup::BackupFileEntry &e) {
                if (e.localPath == path && (existed || e.state != backup::BackupFileEntry::Deleted)) {
                    positions.push_back(i);
                    days[e.begin.date()] = true;
                }
            });
            for (int i : positions)
                catalogue->markDeleted(i, path);
            // Only a file really removed is counted and logged; without a unit the row names the
            // MAC6 and has no address.
            if (existed) {
                ++deleted;
                logs::ProgramLogEntry entry;
                entry.type = logs::logtype::copyDeleted();
                entry.dvrName = u ? u->session->name() : catalogue->mac6();
                entry.dvrAddress = u ? u->row.ip : QString();
                entry.dvrMac = catalogue->mac6();
                entry.description = m_services.texts.text(TextCopyDeleted);
                entry.remark = path;
                m_services.log.WriteProgramLog(entry);
            }
        }
        // One signal per touched day, in date order.
        for (const auto &[day, _] : days)
            Q_EMIT catalogueChanged(key, day);
        if (u) {
            publishFileChanges(*u);
            publishDvr(*u);
        }
        // A refused path outranks a refused removal in the answer; either way the count of removed
        // files is sent.
        if (!refused.isEmpty())
            return finish(ticket, false, QStringLiteral("not a backed-up copy of this DVR: %1").arg(refused), deleted);
        if (!linked.isEmpty())
            return finish(ticket, false, linked, deleted);
        finish(ticket, true, {}, deleted);
    });
}

void BackupEngine::moveDvr(quint64 ticket, int key, OrderMove move)
{
    std::vector<OrderedDvr> order;
    std::vector<const Unit *> units;
    for (const auto &[k, u] : m_units)
        units.push_back(u.get());
    // Stable, so units with equal order keep the map's iteration order.
    std::stable_sort(units.begin(), units.end(), [](const Unit *a, const Unit *b) { return a->row.order < b->row.order; });
    for (const Unit *u : units)
        order.push_back({u->row.index, u->row.group});
    // Checked after the order is built; an unknown key writes nothing.
    if (!unit(key))
        return finish(ticket, false, QStringLiteral("no DVR with INDEX %1").arg(key));
    writeOrder(orderAfterDvrMove(order, key, move));
    finish(ticket, true);
}

void BackupEngine::moveGroup(quint64 ticket, const QString &group, OrderMove move)
{
    std::vector<const Unit *> units;
    for (const auto &[k, u] : m_units)
        units.push_back(u.get());
    std::stable_sort(units.begin(), units.end(), [](const Unit *a, const Unit *b) { return a->row.order < b->row.order; });
    std::vector<OrderedDvr> order;
    for (const Unit *u : units)
        order.push_back({u->row.index, u->row.group});
    writeOrder(orderAfterGroupMove(order, group, move));
    finish(ticket, true);
}

void BackupEngine::writeOrder(const std::vector<int> &keys)
{
    // Stored in the live directory, then each listed unit takes its position as its order: keys
    // {7, 3, 5} give unit 7 order 0, 3 order 1 and 5 order 2; keys without a unit are skipped.
    const directory::DvrDirectory dvrs(m_services.files, directory::DvrDirectory::Target::Live, m_services.texts);
    dvrs.setOrder(keys);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (Unit *u = unit(keys[i])) {
            u->row.order = static_cast<int>(i);
            publishDvr(*u);
        }
    }
}

void BackupEngine::closeMessage(quint64 ticket, int key)
{
    Unit *u = unit(key);
    if (!u)
        return finish(ticket, false, QStringLiteral("no DVR with INDEX %1").arg(key));
    // Stops the message's timer, clears the text and lifts the session's halt, then publishes the
    // DVR.
    u->messageOpen.stop();
    u->message.clear();
    u->session->clearHalt();
    publishDvr(*u);
    finish(ticket, true);
}

void BackupEngine::refreshDisks(quint64 ticket)
{
    // Before the first start (nobody has logged in on the desktop yet) there is no disk table.
    if (!m_disks)
        return finish(ticket, false, QStringLiteral("the engine has not started"));
    m_disks->refresh();
    // Space is read only for present disks; the reported count includes absent ones.
    for (const backup::BackupDisk &d : m_disks->disks()) {
        if (d.present)
            m_disks->readSpace(d.letter);
    }
    publishDisks();
    finish(ticket, true, {}, static_cast<int>(m_disks->disks().size()));
}

// Calls then with the catalogue, or with null when there is none, either at once or later when a
// load ends, so callers cannot rely on it having run when this returns.
void BackupEngine::withCatalogue(int key, const QString &mac6, std::function<void(backup::FileCatalogue *)> then)
{
    if (key >= 0) {
        Unit *u = unit(key);
        if (!u)
            return then(nullptr);
        if (u->session->isCatalogueReady())
            return then(&u->session->catalogue());
        u->session->loadCatalogue();
        if (u->session->mac6().isEmpty())
            return then(nullptr); // never logged in: no catalogue yet
        // Answered when the load ends; the context ends the wait with the session.
        auto *once = new QObject(u->session.get());
        connect(u->session.get(), &backup::DvrSession::catalogueLoaded, once, [once, u, then = std::move(then)] {
            once->deleteLater();
            // Disconnected at once because deleteLater waits for the event loop, and another
            // catalogueLoaded before that would call then twice.
            QObject::disconnect(u->session.get(), nullptr, once, nullptr);
            then(&u->session->catalogue());
        });
        return;
    }
    // Upper-cased, so MAC6s differing only in case share one cached catalogue, which is created on
    // first use and kept.
    const QString mac = mac6.toUpper();
    if (!store::schema::isMac6(mac) || !m_pools)
        return then(nullptr); // not a MAC6, or the engine has not started (no pool to load on)
    auto it = m_removed.find(mac);
    if (it == m_removed.end())
        it = m_removed.emplace(mac, std::make_unique<RemovedCatalogue>(m_services.files, m_services.clock, mac)).first;
    RemovedCatalogue *removed = it->second.get();
    if (removed->loaded)
        return then(&removed->catalogue);
    // Every caller queues; only the first starts a load, and the rest wait for that one.
    removed->waiting.push_back(std::move(then));
    if (removed->waiting.size() > 1)
        return; // a load runs
    auto *watcher = new QFutureWatcher<void>(this);
    // Looked up again when the load ends: the engine may have stopped and let it go meanwhile.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, mac] {
        watcher->deleteLater();
        const auto found = m_removed.find(mac);
        if (found == m_removed.end())
            return;
        RemovedCatalogue *r = found->second.get();
        r->loaded = true;
        // std::exchange empties the queue before the calls, so each callback runs once, and one
        // that asks again finds the catalogue loaded.
        for (auto &f : std::exchange(r->waiting, {}))
            f(&r->catalogue);
    });
    watcher->setFuture(QtConcurrent::run(&m_pools->catalogues, [removed] { removed->catalogue.load(); }));
}

void BackupEngine::listCatalogueDays(quint64 ticket, int key, const QString &mac6)
{
    withCatalogue(key, mac6, [this, ticket, key](backup::FileCatalogue *catalogue) {
        QVector<CatalogueDay> days;
        if (catalogue) {
            std::map<QDate, int> counts;
            // Counts entries per begin date: three on one day and one on the next give two days,
            // with counts 3 and 1, in date order.
            catalogue->forEach([&](int, const backup::BackupFileEntry &e) { ++counts[e.begin.date()]; });
            for (const auto &[day, n] : counts)
                days.push_back({day, n});
        }
        // Sent even without a catalogue, empty, before the failing result.
        Q_EMIT catalogueDaysListed(ticket, key, days);
        finish(ticket, catalogue != nullptr, catalogue ? QString() : QStringLiteral("no catalogue of this DVR"),
               static_cast<int>(days.size()));
    });
}

void BackupEngine::listCatalogueFiles(quint64 ticket, int key, const QString &mac6, QDate day)
{
    withCatalogue(key, mac6, [this, ticket, key, day](backup::FileCatalogue *catalogue) {
        QVector<backup::BackupFileEntry> files;
        if (catalogue) {
            // Every entry of that day is copied, whatever its state.
            catalogue->forEach([&](int, const backup::BackupFileEntry &e) {
                if (e.begin.date() == day)
                    files.push_back(e);
            });
        }
        Q_EMIT catalogueFilesListed(ticket, key, day, files);
        finish(ticket, catalogue != nullptr, catalogue ? QString() : QStringLiteral("no catalogue of this DVR"),
               static_cast<int>(files.size()));
    });
}

void BackupEngine::listRemovedDvrs(quint64 ticket)
{
    QStringList macs;
    store::Status status;
    const store::Database db = m_services.files.openFileCatalogue(&status);
    if (!db.isOpen())
        return finish(ticket, false, status.message());
    // Known means matching a directory row's MAC or a session's MAC6, both upper-cased.
    QSet<QString> known;
    for (const auto &[key, u] : m_units) {
        known.insert(u->row.mac.toUpper());
        known.insert(u->session->mac6().toUpper());
    }
    for (const auto &stored : store::selectRows<store::MacRow>(db, store::MacRow::schema(),
                                                               {QString(), {}, QStringLiteral("MAC ASC")})) {
        const QString mac = stored.row.mac.toUpper();
        // Upper-casing can make stored MACs equal, so duplicates are dropped; the order follows
        // the MAC ASC query.
        if (!known.contains(mac) && !macs.contains(mac))
            macs.push_back(mac);
    }
    Q_EMIT removedDvrsListed(ticket, macs);
    finish(ticket, true, {}, static_cast<int>(macs.size()));
}

} // namespace kestrel::engine
