#pragma once

#include "gui/config/ConfigurationPage.h"
#include "gui/config/ProgramOptions.h"
#include "store/Records.h"

#include <QStringList>

class QPushButton;

namespace kestrel::gui::config {

class ConfigurationDialog;
class PropertyList;

/// The "Option" page: the language, "Auto Login" (off or the account that logs in by itself),
/// "Auto Exit", "In case of Abnormal Exit" and "Update Check", each a drop-down row. Nothing is
/// written before Apply; Apply writes the options to the working copy and to KESTRELDVR.MDB at
/// once (they stay whatever way the dialog is left), hands them to the running program (which
/// localises its windows again when the language changed) and puts the auto-login bit on the
/// chosen account of the working copy only (it goes live with the dialog's OK). Default clears
/// the login flags and, for a manager, the update mode and the language. Refresh (the page shown
/// again) drops unapplied edits, turns "Auto Login" off when its account is gone and forgets a
/// language file that no longer exists.
///
/// Only a manager changes rows; "Update Check" also needs the program's update features.
/// Window thread only.
class OptionPage final : public ConfigurationPage
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OptionPage)

public:
    enum Row { LanguageRow = 0, AutoLoginRow, AutoExitRow, AbnormalExitRow, UpdateCheckRow, RowCount };

    explicit OptionPage(ConfigurationDialog &dialog);

    void refresh() override;
    void apply();
    void setDefaults();

    PropertyList *list() const { return m_list; }
    QPushButton *applyButton() const { return m_apply; }
    QPushButton *defaultButton() const { return m_default; }
    /// The values being edited (what Apply would write).
    const ProgramOptions &edited() const { return m_edit; }
    /// The choices of a row, in order (what its drop-down offers).
    QStringList choicesOf(int row) const;
    /// Chooses entry k of a row's choices, as the drop-down does.
    void choose(int row, int k);

private:
    /// The working copy's options into the buffer (defaults when there is no row).
    void readBuffer();
    void showRows();
    QString languageDirectory() const;
    QStringList languageNames() const;
    QString languageText(const QString &path) const;
    QString autoLoginText() const;
    void onValueChanged(int row);
    bool canEdit(int row) const;
    bool isManager() const;

    ConfigurationDialog &m_dialog;
    PropertyList *m_list;
    QPushButton *m_apply;
    QPushButton *m_default;
    store::OptionRow m_buffer;
    ProgramOptions m_edit;
    ProgramOptions m_program; ///< the running program's values (kept up to date by Apply)
    QString m_autoLoginId; ///< the account shown in "Auto Login" (with the flag set)
};

} // namespace kestrel::gui::config
