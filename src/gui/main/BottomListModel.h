#pragma once

#include "engine/EngineTypes.h"

#include <QAbstractTableModel>
#include <QTimer>

#include <chrono>

namespace kestrel::engine {
class Engine;
}
namespace kestrel::lang {
class StringTable;
}

namespace kestrel::gui {

/// The bottom list: the backup disks (mode Disks) or the running copies (mode Transfers). A
/// virtual table: it keeps only the engine's last values and formats every cell when the view
/// asks for it. Disks follow the engine's disk signal (the engine reads one disk's space per tick);
/// transfers are counted again on each of its own ticks (every second). Lives on the main thread.
class BottomListModel final : public QAbstractTableModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BottomListModel)

public:
    enum class Mode { Disks = 0, Transfers = 1 };
    enum DiskColumn { DiskName, DiskType, DiskTotal, DiskFree, DiskState, DiskColumns };
    enum TransferColumn {
        TransferGroup,
        TransferDvr,
        TransferFile,
        TransferSpeed,
        TransferEstimated,
        TransferElapsed,
        TransferRemaining,
        TransferSize,
        TransferBackup,
        TransferState,
        TransferColumns
    };
    enum Role { PercentRole = Qt::UserRole + 1 }; ///< cells drawn as a bar: the percentage; else none

    BottomListModel(engine::Engine &engine, const lang::StringTable &texts,
        std::chrono::milliseconds tick = std::chrono::seconds(1), QObject *parent = nullptr);

    Mode mode() const { return m_mode; }
    /// Switches the mode: new columns, rows counted afresh.
    void setMode(Mode mode);
    /// F5: disks are read again by the engine, transfers counted again now.
    void refresh();
    /// Counts the running copies again and redraws them (the tick does it every second).
    void recountTransfers();
    /// The column's width in pixels at the start.
    int defaultWidth(int column) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    /// "%02d:%02d:%02d" of a duration, hours counted modulo 24.
    static QString durationText(std::int64_t seconds);

    /// A cell's text in each mode, made when the view asks for it.
    static QString diskText(const engine::DiskSnapshot &d, int column, const lang::StringTable &texts);
    static QString transferText(const engine::TransferSnapshot &t, int column, const lang::StringTable &texts);

private:
    void onDisks(const QVector<engine::DiskSnapshot> &disks);

    engine::Engine &m_engine;
    const lang::StringTable &m_texts;
    Mode m_mode = Mode::Disks;
    QVector<engine::DiskSnapshot> m_disks; ///< the present disks, in letter order
    QVector<engine::TransferSnapshot> m_transfers; ///< as counted at the last tick
    QTimer m_tick;
};

} // namespace kestrel::gui
