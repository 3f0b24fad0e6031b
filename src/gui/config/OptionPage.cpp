/*
 * Shows and edits the program options (language, auto-login account, auto exit, login after
 * abnormal exit, update check) as drop-down rows, and writes them to the DVR databases. Three
 * copies of the options are kept: m_buffer is the OPTION_TABLE row read from the working copy,
 * m_edit the values being edited, and m_program the values last handed to the program. A choice in
 * the list reaches m_edit through onValueChanged, by its index in choicesOf. apply writes m_edit
 * to both databases, marks the auto-login account in the working copy, reports to the context's
 * callback and relocalises when the language changed. Rows are editable only for a manager while
 * the dialog is ready.
 */
#include "gui/config/OptionPage.h"

#include "core/Settings.h"
#include "gui/WidgetIds.h"
#include "gui/config/ConfigurationDialog.h"
#include "gui/config/PropertyList.h"
#include "gui/localise/Localiser.h"
#include "gui/localise/TextCatalogue.h"
#include "lang/StringTable.h"
#include "store/DatabaseFiles.h"
#include "store/Table.h"
#include "users/OperatorAccounts.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrel::gui::config {

namespace {

constexpr int TextName = 20016, TextProperty = 20017, TextAutoLogin = 20027, TextManual = 20031, TextLanguage = 20098,
              TextAutoExit = 20099, TextAbnormalExit = 20100, TextUpdateCheck = 20101, TextEnglish = 20102,
              TextOff = 20103, TextOn = 20104, TextLastUserLogin = 20105, TextNormalLogin = 20106, TextStartUp = 20107;

using users::loginflag::AutoExit;
using users::loginflag::AutoLogin;
using users::loginflag::LastUserLogin;

/// The options of a database: its first OPTION_TABLE row, written back in place (or appended
/// when the table is empty).
store::Status writeOptions(const store::Database &db, const ProgramOptions &values)
{
    // A closed database gives a failure status and writes nothing.
    if (!db.isOpen())
        return store::Status::failure(QStringLiteral("the database cannot be opened"));
    const auto rows = store::selectRows<store::OptionRow>(db, store::schema::optionTable());
    // An empty table starts from a default row, which is then appended instead of written over.
    store::OptionRow row = rows.empty() ? store::OptionRow {} : rows.front().row;
    // When the path does not fit the row, nothing is written and the other values are not applied
    // either.
    if (!row.setLanguagePath(values.languagePath))
        return store::Status::failure(QStringLiteral("the language path is too long"));
    row.autoLogon = values.loginFlags;
    row.liveUpdate = values.updateMode;
    return rows.empty() ? store::appendRow(db, store::schema::optionTable(), row)
                        : store::writeRow(db, store::schema::optionTable(), rows.front().rowid, row);
}

core::Settings settingsOf(const ConfigurationContext &c)
{
    return c.settings ? *c.settings : core::Settings::load(c.files.directory());
}

} // namespace

// The page is localised before the rows are built. m_program comes from the context's current
// options, while m_edit comes from the stored working-copy row, so the two can differ until apply.
OptionPage::OptionPage(ConfigurationDialog &dialog)
    : m_dialog(dialog)
    , m_list(new PropertyList(this))
    , m_apply(new QPushButton(localise::builtinText(ids::OptionPage, ids::OptionPageApply), this))
    , m_default(new QPushButton(localise::builtinText(ids::OptionPage, ids::OptionPageDefault), this))
{
    setDialogId(this, ids::OptionPage);
    setControlId(m_apply, ids::OptionPageApply);
    setControlId(m_default, ids::OptionPageDefault);
    setControlId(m_list, ids::OptionPageList);
    auto *heading = new QLabel(localise::builtinText(ids::OptionPage, ids::OptionPageHeading), this);
    setControlId(heading, ids::OptionPageHeading);
    // In a Qt dialog an auto-default button takes Enter; turning this off keeps Enter in the
    // property list from pressing Apply or Default.
    m_apply->setAutoDefault(false);
    m_default->setAutoDefault(false);

    // The list asks for a row's choices when its drop-down opens; they are rebuilt each time, so
    // new operators and language files show up.
    connect(m_list, &PropertyList::choicesRequested, this, [this](int row) { m_list->setChoices(choicesOf(row)); });
    connect(m_list, &PropertyList::valueChanged, this, [this](int row) { onValueChanged(row); });
    connect(m_apply, &QPushButton::clicked, this, &OptionPage::apply);
    connect(m_default, &QPushButton::clicked, this, &OptionPage::setDefaults);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_apply);
    buttons->addWidget(m_default);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(heading);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);

    localise::localiseDialog(this, m_dialog.texts());
    m_program = m_dialog.context().options.current;
    readBuffer();
    m_edit = { m_buffer.languagePath(), m_buffer.autoLogon, m_buffer.liveUpdate };
    showRows();
}

bool OptionPage::isManager() const
{
    return m_dialog.context().operatorNow.isManager();
}

bool OptionPage::canEdit(int row) const
{
    // Non-managers, or a dialog that is not ready, see every row as read-only.
    if (!isManager() || !m_dialog.isReady())
        return false;
    // The update-check row also needs the context's updateFeatures.
    return row != UpdateCheckRow || m_dialog.context().options.updateFeatures;
}

void OptionPage::readBuffer()
{
    // Resetting first means an unready dialog or an empty table leaves the default row.
    m_buffer = {};
    if (!m_dialog.isReady())
        return;
    const auto rows = store::selectRows<store::OptionRow>(
        m_dialog.context().files.openDvrWorkingCopy(), store::schema::optionTable());
    if (!rows.empty())
        m_buffer = rows.front().row;
}

QString OptionPage::languageDirectory() const
{
    return m_dialog.context().files.directory().file(QStringLiteral("Language"));
}

QStringList OptionPage::languageNames() const
{
    QStringList names;
    // Lists the readable .ini files of the Language directory, sorted by name regardless of case,
    // by their base names.
    const QFileInfoList files = QDir(languageDirectory())
                                    .entryInfoList({ QStringLiteral("*.ini"), QStringLiteral("*.INI") },
                                        QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &f : files)
        names.append(f.completeBaseName());
    return names;
}

QString OptionPage::languageText(const QString &path) const
{
    // An empty path or a missing file shows the English text, the same as choice 0.
    if (path.isEmpty() || !QFileInfo::exists(path))
        return m_dialog.texts().text(TextEnglish);
    return QFileInfo(path).completeBaseName();
}

QString OptionPage::autoLoginText() const
{
    // Shows "Off" unless the flag is set and the working copy marks an account.
    return (m_edit.loginFlags & AutoLogin) && !m_autoLoginId.isEmpty() ? m_autoLoginId : m_dialog.texts().text(TextOff);
}

QStringList OptionPage::choicesOf(int row) const
{
    const lang::StringTable &t = m_dialog.texts();
    switch (row) {
    case LanguageRow:
        // Choice 0 is English; choice k > 0 is languageNames()[k - 1], which onValueChanged
        // depends on.
        return QStringList { t.text(TextEnglish) } + languageNames();
    case AutoLoginRow: {
        // "Off", then every operator id of the working copy, so any k > 0 means an account.
        QStringList ids { t.text(TextOff) };
        if (m_dialog.isReady()) {
            const users::OperatorAccounts accounts(
                m_dialog.context().files, settingsOf(m_dialog.context()), users::OperatorAccounts::Target::WorkingCopy);
            for (const users::Operator &a : accounts.all())
                ids.append(a.id);
        }
        return ids;
    }
    case AutoExitRow:
        return { t.text(TextOff), t.text(TextOn) };
    case AbnormalExitRow:
        return { t.text(TextNormalLogin), t.text(TextLastUserLogin) };
    case UpdateCheckRow:
        return { t.text(TextManual), t.text(TextStartUp) };
    default:
        return {};
    }
}

void OptionPage::showRows()
{
    const lang::StringTable &t = m_dialog.texts();
    m_autoLoginId.clear();
    if (m_dialog.isReady()) {
        const users::OperatorAccounts accounts(
            m_dialog.context().files, settingsOf(m_dialog.context()), users::OperatorAccounts::Target::WorkingCopy);
        m_autoLoginId = accounts.autoLoginAccount();
    }
    // Editable rows get the drop-down style; read-only rows get none.
    const auto word = [this](int row) { return canEdit(row) ? style::DropDown : 0u; };
    std::vector<PropertyRow> rows(RowCount);
    rows[LanguageRow] = { t.text(TextLanguage), languageText(m_edit.languagePath), word(LanguageRow) };
    rows[AutoLoginRow] = { t.text(TextAutoLogin), autoLoginText(), word(AutoLoginRow) };
    rows[AutoExitRow]
        = { t.text(TextAutoExit), t.text((m_edit.loginFlags & AutoExit) ? TextOn : TextOff), word(AutoExitRow) };
    rows[AbnormalExitRow] = { t.text(TextAbnormalExit),
        t.text((m_edit.loginFlags & LastUserLogin) ? TextLastUserLogin : TextNormalLogin), word(AbnormalExitRow) };
    rows[UpdateCheckRow]
        = { t.text(TextUpdateCheck), t.text(m_edit.updateMode == 1 ? TextStartUp : TextManual), word(UpdateCheckRow) };
    m_list->setHeaderTitles(t.text(TextName), t.text(TextProperty));
    m_list->setRows(std::move(rows));
    m_list->horizontalHeader()->resizeSection(PropertyListModel::TitleColumn, 170);
}

// Picks choice k of a row as though the user had chosen it. A read-only row or an index out of
// range is ignored.
void OptionPage::choose(int row, int k)
{
    const QStringList choices = choicesOf(row);
    if (!canEdit(row) || k < 0 || k >= choices.size())
        return;
    m_list->rows()->setValue(row, choices[k]);
    onValueChanged(row);
}

void OptionPage::onValueChanged(int row)
{
    const QStringList choices = choicesOf(row);
    // The shown text is looked up among the choices; text that is not a choice changes nothing.
    // Example: the auto-login row set to an operator id gives k >= 1, which sets the flag; the id
    // itself is read back from the list in apply.
    const int k = static_cast<int>(choices.indexOf(m_list->rows()->value(row)));
    if (k < 0)
        return;
    const auto setFlag = [this](std::uint8_t bit, bool on) {
        m_edit.loginFlags = static_cast<std::uint8_t>(on ? (m_edit.loginFlags | bit) : (m_edit.loginFlags & ~bit));
    };
    switch (row) {
    case LanguageRow:
        // k = 0 (English) stores an empty path.
        m_edit.languagePath
            = k == 0 ? QString() : QDir(languageDirectory()).filePath(choices[k] + QStringLiteral(".ini"));
        if (k > 0 && !QFileInfo::exists(m_edit.languagePath)) // listed as "*.INI"
            m_edit.languagePath = QDir(languageDirectory()).filePath(choices[k] + QStringLiteral(".INI"));
        break;
    case AutoLoginRow:
        setFlag(AutoLogin, k > 0);
        break;
    case AutoExitRow:
        setFlag(AutoExit, k > 0);
        break;
    case AbnormalExitRow:
        setFlag(LastUserLogin, k > 0);
        break;
    case UpdateCheckRow:
        // The index is the mode: 0 Manual, 1 StartUp.
        m_edit.updateMode = static_cast<std::uint8_t>(k);
        break;
    default:
        break;
    }
}

void OptionPage::apply()
{
    // Nothing is written while the dialog is not ready.
    if (!m_dialog.isReady())
        return;
    // Commits an open editor first so its value reaches m_edit.
    m_list->commitEditor();
    const ConfigurationContext &c = m_dialog.context();
    // A database failure here is not reported: what was written stays written.
    writeOptions(c.files.openDvrWorkingCopy(), m_edit);
    writeOptions(c.files.openDvr(), m_edit);
    // Re-reads the working copy so m_buffer matches what was just written.
    readBuffer();

    // The auto-login account is marked in the working copy only: it goes live with OK.
    const QString chosen = (m_edit.loginFlags & AutoLogin) ? m_list->rows()->value(AutoLoginRow) : QString();
    const users::OperatorAccounts accounts(c.files, settingsOf(c), users::OperatorAccounts::Target::WorkingCopy);
    // Choosing "Off" clears the marked account.
    accounts.setAutoLoginAccount(chosen == m_dialog.texts().text(TextOff) ? QString() : chosen);

    // Paths are compared without case, so a path that differs only in case does not relocalise.
    const bool languageChanged = m_edit.languagePath.toLower() != m_program.languagePath.toLower();
    m_program = m_edit;
    // The callback is optional; without it, the program is only told through the databases.
    if (c.options.applied)
        c.options.applied(m_program, languageChanged);
    if (languageChanged) {
        // The dialog is relocalised first, so the page then reads its texts in the new language.
        m_dialog.relocalise();
        localise::localiseDialog(this, m_dialog.texts());
    }
    showRows();
}

void OptionPage::setDefaults()
{
    m_list->commitEditor();
    // Login flags are reset for every operator, while the update mode and language are reset only
    // for a manager. Nothing is stored until apply.
    m_edit.loginFlags = 0;
    if (isManager()) {
        m_edit.updateMode = 0;
        m_edit.languagePath.clear();
    }
    showRows();
}

void OptionPage::refresh()
{
    m_list->commitEditor();
    readBuffer();
    // Drops values the files no longer support: the auto-login flag without a marked account, and
    // a language file that no longer exists, which falls back to English.
    m_edit = { m_buffer.languagePath(), m_buffer.autoLogon, m_buffer.liveUpdate };
    if (m_edit.loginFlags & AutoLogin) {
        const users::OperatorAccounts accounts(
            m_dialog.context().files, settingsOf(m_dialog.context()), users::OperatorAccounts::Target::WorkingCopy);
        if (accounts.autoLoginAccount().isEmpty())
            m_edit.loginFlags = static_cast<std::uint8_t>(m_edit.loginFlags & ~AutoLogin);
    }
    if (!m_edit.languagePath.isEmpty() && !QFileInfo::exists(m_edit.languagePath))
        m_edit.languagePath.clear();
    localise::localiseDialog(this, m_dialog.texts());
    showRows();
}

} // namespace kestrel::gui::config
