#pragma once

#include "player/PlayerSession.h"

#include "files/PlayRequest.h"

#include <QMainWindow>

#include <functional>
#include <vector>

class QAction;
class QComboBox;
class QGridLayout;
class QLabel;
class QTreeWidget;

namespace kestrel::lang {
class StringTable;
}

namespace kestrel::player {

class FrameTile;
class TimelineWidget;

/// The player's window: the recording's information on the left, a tile per channel, the channel
/// timelines with the play head below, and play, pause and speed in the tool bar.
class PlayerWindow final : public QMainWindow
{
    Q_OBJECT
public:
    /// How a refused or unreadable file is reported; by default a message box that does not block.
    using Report = std::function<void(const QString &text, const QString &reason)>;

    explicit PlayerWindow(const lang::StringTable &strings, PlayerTiming timing = {}, QWidget *parent = nullptr);
    ~PlayerWindow() override;

    /// Opens the request's file at its start code and starts playing; false when it was refused.
    bool openRequest(const files::PlayRequest &request);
    void setReport(Report report) { m_report = std::move(report); }
    /// Sets the playback speed (one of PlayerSession::Speeds) and the tool bar's choice.
    void setSpeed(int speed);

    PlayerSession &session() { return m_session; }
    TimelineWidget *timeline() const { return m_timeline; }
    /// The tiles of the open recording's channels (none before a file is opened).
    const std::vector<FrameTile *> &tiles() const { return m_tiles; }
    /// The texts of the information panel, "Label : value" per line, then a line per channel.
    QStringList informationLines() const;

private:
    void buildTiles();
    void fillInformation();
    void onFrame(const LoadedFrame &frame);
    void onPosition(double seconds);
    void toggleSingle(int channel);
    void chooseFile();

    const lang::StringTable &m_strings;
    PlayerSession m_session;
    Report m_report;
    QAction *m_playAction = nullptr;
    QComboBox *m_speed = nullptr;
    QLabel *m_time = nullptr;
    QTreeWidget *m_summary = nullptr;
    QTreeWidget *m_channels = nullptr;
    QWidget *m_tileArea = nullptr;
    QGridLayout *m_grid = nullptr;
    TimelineWidget *m_timeline = nullptr;
    std::vector<FrameTile *> m_tiles;
    int m_single = -1;
};

} // namespace kestrel::player
