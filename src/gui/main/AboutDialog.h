#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace kestrel::lang {
class StringTable;
}

namespace kestrel::gui {

/// The About box: the program's name and version. Its "Check for update" button is made here and
/// kept hidden; the update check shows it when it may be used.
class AboutDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AboutDialog)

public:
    /// `versionText` is the display text, e.g. "2.0.3(Build 5)".
    AboutDialog(const lang::StringTable &texts, const QString &versionText, QWidget *parent = nullptr);

    /// Control 4001: its own text, which a language file may replace.
    QLabel *versionTitle() const { return m_title; }
    /// The version, shown right after it (two blanks between).
    QLabel *versionLabel() const { return m_version; }
    QPushButton *checkUpdateButton() const { return m_checkUpdate; }

private:
    QLabel *m_title;
    QLabel *m_version;
    QPushButton *m_checkUpdate;
};

} // namespace kestrel::gui
