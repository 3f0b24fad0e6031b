#pragma once

#include "files/FileInformation.h"

#include <QDialog>
#include <QImage>

#include <array>

class QLabel;
class QTreeWidget;

namespace kestrel::lang {
class StringTable;
}

namespace kestrel::gui::filelist {

/// The "File Information" window (dialog 194) of one opened recording: the recorder's lines, one
/// row per channel with its settings and a record status bar of 120 columns (one per 30 seconds),
/// and the legend of the bar's colours. The column titles start short; a click on any title
/// switches every title and cell between the short and the long texts. Lives on the GUI thread.
class FileInformationDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileInformationDialog)

public:
    enum Line { SystemVersion, SystemLanguage, SystemName, MacAddress, VgaMode, RecordTime, LineCount };
    enum Column { ChannelColumn, EventColumn, ResolutionColumn, CompressionColumn, FrameRateColumn, AudioColumn,
        PreRecordColumn, LabelColumn, StatusColumn, ColumnCount };

    /// The colours of the record status bar and its legend.
    static QColor noneColour() { return { 255, 255, 255 }; }
    static QColor normalColour() { return { 192, 192, 192 }; }
    static QColor motionColour() { return { 0, 0, 255 }; }
    static QColor sensorColour() { return { 255, 255, 0 }; }
    static QColor frameColour() { return { 128, 128, 128 }; }

    /// Size of the bar's picture: 120 columns inside a one-pixel frame, and the ticks below.
    static constexpr int BarWidth = 122, BarHeight = 10, ImageHeight = 15;

    FileInformationDialog(const files::FileInformation &info, const lang::StringTable &texts,
        QWidget *parent = nullptr);

    const files::FileInformation &information() const { return m_info; }
    /// The value shown on a line (without its title).
    QString lineText(Line line) const;
    QTreeWidget *channelList() const { return m_channels; }
    bool longForm() const { return m_long; }
    /// Switches titles, widths and cells between the short and the long forms.
    void setLongForm(bool longForm);

    /// The record status bar of a channel: column c of the 120 at x = 1 + c inside the grey frame,
    /// white where nothing was recorded, silver where recorded normally, the channel's event colour
    /// (blue Motion, yellow Sensor, silver otherwise) where an event recorded it; ticks below it
    /// every 20 columns, a longer one at column 60.
    static QImage statusImage(const files::FileInformation &info, int channel);

private:
    void fillCells();

    files::FileInformation m_info;
    const lang::StringTable &m_texts;
    std::array<QLabel *, LineCount> m_lines {};
    QTreeWidget *m_channels = nullptr;
    bool m_long = false;
};

} // namespace kestrel::gui::filelist
