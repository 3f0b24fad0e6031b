/*
 * Backs the bottom table with copies of the engine's disk and transfer snapshots, and formats each
 * cell's text only when the view asks. In Disks mode the rows are the present disks, updated from
 * the engine's disksChanged signal with a change signal per changed row. In Transfers mode a timer
 * calls recountTransfers, which copies the engine's transfer list and reports rows added or
 * dropped at the end plus one change over the whole table. setMode resets the model so the view
 * asks again for columns and rows. Alignment and the bar percentage are read back from the cell
 * text, so they depend on the exact formats diskText and transferText produce.
 */
#include "gui/main/BottomListModel.h"

#include "core/SizeText.h"
#include "engine/Engine.h"
#include "gui/main/IconSet.h"
#include "lang/StringTable.h"

#include <array>

namespace kestrel::gui {

namespace {
constexpr int TextName = 20016, TextType = 20086, TextTotal = 20087, TextFree = 20088, TextState = 20022,
              TextGroup = 20026, TextDvrSystems = 20001, TextFileName = 20018, TextSpeed = 20115, TextEstimated = 20111,
              TextElapsed = 20112, TextRemaining = 20113, TextFileSize = 20021, TextBackup = 20114, TextOk = 20110;
constexpr std::array<int, BottomListModel::DiskColumns> DiskHeaders { TextName, TextType, TextTotal, TextFree,
    TextState };
// Start widths in pixels by column position; defaultWidth gives 80 for any column outside these
// arrays.
constexpr std::array<int, BottomListModel::DiskColumns> DiskWidths { 260, 110, 100, 100, 100 };
constexpr std::array<int, BottomListModel::TransferColumns> TransferHeaders { TextGroup, TextDvrSystems, TextFileName,
    TextSpeed, TextEstimated, TextElapsed, TextRemaining, TextFileSize, TextBackup, TextState };
constexpr std::array<int, BottomListModel::TransferColumns> TransferWidths { 120, 120, 220, 90, 80, 80, 80, 90, 90,
    100 };

// Keeps only the disks marked present, in their given order; an empty input gives an empty list.
QVector<engine::DiskSnapshot> presentDisks(const QVector<engine::DiskSnapshot> &all)
{
    QVector<engine::DiskSnapshot> out;
    for (const engine::DiskSnapshot &d : all) {
        if (d.present)
            out.push_back(d);
    }
    return out;
}

// Shifting by 20 divides by 1048576 and rounds down: 3,145,727 bytes gives 2 MB.
std::int64_t megabytes(std::int64_t bytes)
{
    return bytes >> 20;
}
} // namespace

BottomListModel::BottomListModel(
    engine::Engine &engine, const lang::StringTable &texts, std::chrono::milliseconds tick, QObject *parent)
    : QAbstractTableModel(parent)
    , m_engine(engine)
    , m_texts(texts)
    , m_disks(presentDisks(engine.disks()))
{
    connect(&m_engine, &engine::Engine::disksChanged, this, &BottomListModel::onDisks);
    m_tick.setInterval(tick);
    // The timer runs in both modes, but its ticks do nothing in Disks mode, so disk rows change
    // only through disksChanged.
    connect(&m_tick, &QTimer::timeout, this, [this] {
        if (m_mode == Mode::Transfers)
            recountTransfers();
    });
    m_tick.start();
}

void BottomListModel::setMode(Mode mode)
{
    beginResetModel();
    m_mode = mode;
    // Both lists are taken afresh inside the reset; in Disks mode the transfer list is emptied, so
    // a later switch to Transfers starts from zero rows.
    m_disks = presentDisks(m_engine.disks());
    m_transfers = m_mode == Mode::Transfers ? m_engine.transfers() : QVector<engine::TransferSnapshot> {};
    endResetModel();
}

void BottomListModel::refresh()
{
    if (m_mode == Mode::Disks)
        m_engine.refreshDisks(); // the answer comes as disksChanged
    else
        recountTransfers();
}

void BottomListModel::recountTransfers()
{
    // Rows are matched by position only. Growth or shrinkage is reported at the end of the list,
    // and then every remaining row is marked changed, because any row's transfer may differ. Going
    // from 5 to 3 transfers removes rows 3 to 4.
    const QVector<engine::TransferSnapshot> now = m_engine.transfers();
    const int before = static_cast<int>(m_transfers.size());
    const int after = static_cast<int>(now.size());
    if (after < before) {
        beginRemoveRows({}, after, before - 1);
        m_transfers = now;
        endRemoveRows();
    } else if (after > before) {
        beginInsertRows({}, before, after - 1);
        m_transfers = now;
        endInsertRows();
    } else {
        m_transfers = now;
    }
    if (after > 0)
        Q_EMIT dataChanged(index(0, 0), index(after - 1, TransferColumns - 1)); // one redraw of the whole list
}

void BottomListModel::onDisks(const QVector<engine::DiskSnapshot> &disks)
{
    // Outside Disks mode the list is only stored, without signals, because the view is not showing
    // disk rows; setMode reads the disks again in any case.
    if (m_mode != Mode::Disks) {
        m_disks = presentDisks(disks);
        return;
    }
    QVector<engine::DiskSnapshot> now = presentDisks(disks);
    // A changed count means a disk appeared or vanished, so positions no longer line up and the
    // whole model is reset.
    if (now.size() != m_disks.size()) {
        beginResetModel();
        m_disks = std::move(now);
        endResetModel();
        return;
    }
    // Only the rows whose values changed are drawn again (one disk per tick, as a rule).
    for (int i = 0; i < now.size(); ++i) {
        // Unchanged rows are skipped by the snapshot's own equality, so only rows with new values
        // are repainted.
        if (now[i] == m_disks[i])
            continue;
        m_disks[i] = now[i];
        Q_EMIT dataChanged(index(i, 0), index(i, DiskColumns - 1));
    }
}

int BottomListModel::defaultWidth(int column) const
{
    if (m_mode == Mode::Disks)
        return column >= 0 && column < DiskColumns ? DiskWidths[static_cast<std::size_t>(column)] : 80;
    return column >= 0 && column < TransferColumns ? TransferWidths[static_cast<std::size_t>(column)] : 80;
}

int BottomListModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return static_cast<int>(m_mode == Mode::Disks ? m_disks.size() : m_transfers.size());
}

int BottomListModel::columnCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return m_mode == Mode::Disks ? int(DiskColumns) : int(TransferColumns);
}

QVariant BottomListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only horizontal display text is given. Other roles and out-of-range sections give an empty
    // value, which also keeps the array indexing below in range.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnCount())
        return {};
    const int id = m_mode == Mode::Disks ? DiskHeaders[static_cast<std::size_t>(section)]
                                         : TransferHeaders[static_cast<std::size_t>(section)];
    return m_texts.text(id);
}

QVariant BottomListModel::data(const QModelIndex &index, int role) const
{
    // Every role formats the cell's text first, because alignment and the percentage are both
    // derived from that text.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    const int column = index.column();
    const QString text = m_mode == Mode::Disks ? diskText(m_disks[index.row()], column, m_texts)
                                               : transferText(m_transfers[index.row()], column, m_texts);
    switch (role) {
    case Qt::DisplayRole:
        return text;
    case Qt::DecorationRole:
        if (column == 0)
            return m_mode == Mode::Disks ? IconSet::disk() : IconSet::transfer();
        return {};
    case Qt::TextAlignmentRole: {
        // Only texts ending in these four suffixes, with exactly this spacing, are right-aligned.
        // A speed ending in Kbps or a percentage stays left-aligned.
        const bool right = text.endsWith(QLatin1StringView(" MB")) || text.endsWith(QLatin1StringView(" KB"))
            || text.endsWith(QLatin1StringView("  B")) || text.endsWith(QLatin1StringView(" GB"));
        return QVariant::fromValue(Qt::AlignVCenter | (right ? Qt::AlignRight : Qt::AlignLeft));
    }
    case PercentRole:
        // Percentage cells end in '%', and the number before the first space is the bar value: "42
        // %" gives 42. The OK state text gives no value and is drawn as plain text.
        if (text.endsWith(u'%'))
            return text.section(u' ', 0, 0).toInt();
        return {};
    default:
        return {};
    }
}

QString BottomListModel::diskText(const engine::DiskSnapshot &d, int column, const lang::StringTable &texts)
{
    switch (column) {
    case DiskName:
        return d.root;
    case DiskType:
        return texts.text(backup::driveTypeTextId(d.type));
    case DiskTotal:
        return QStringLiteral("%1 MB").arg(megabytes(d.totalBytes));
    case DiskFree:
        return QStringLiteral("%1 MB").arg(megabytes(d.freeBytes));
    case DiskState: {
        const std::int64_t total = megabytes(d.totalBytes);
        // The free share is computed in whole megabytes and rounds down: 300 MB free of 1000 MB
        // gives "30 %". A disk under 1 MB in total gives "0 %" instead of dividing by zero.
        return QStringLiteral("%1 %").arg(total > 0 ? megabytes(d.freeBytes) * 100 / total : 0);
    }
    default:
        return {};
    }
}

QString BottomListModel::durationText(std::int64_t seconds)
{
    // A negative duration shows as 00:00:00. Hours wrap at 24: 90061 seconds (25 h 1 min 1 s)
    // gives 01:01:01.
    if (seconds < 0)
        seconds = 0;
    return QStringLiteral("%1:%2:%3")
        .arg((seconds / 3600) % 24, 2, 10, QLatin1Char('0'))
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString BottomListModel::transferText(const engine::TransferSnapshot &t, int column, const lang::StringTable &texts)
{
    switch (column) {
    case TransferGroup:
        return t.group;
    case TransferDvr:
        return t.dvrName;
    case TransferFile:
        return t.fileName;
    case TransferSpeed:
        return QStringLiteral("%1 Kbps").arg(
            t.currentKbps > 0 ? t.currentKbps : t.averageKbps); // the average until the first sample
    case TransferEstimated:
        return durationText(t.estimatedSeconds);
    case TransferElapsed:
        return durationText(t.elapsedSeconds);
    case TransferRemaining:
        return durationText(t.remainingSeconds);
    case TransferSize:
        return core::sizeText(t.size);
    case TransferBackup:
        return core::sizeText(t.bytes);
    case TransferState:
        // A transfer whose copied bytes reach a known nonzero size shows the OK text; otherwise it
        // shows the engine's percent, which the delegate draws as a bar.
        if (t.size > 0 && t.bytes >= t.size)
            return texts.text(TextOk);
        return QStringLiteral("%1 %").arg(t.percent);
    default:
        return {};
    }
}

} // namespace kestrel::gui
