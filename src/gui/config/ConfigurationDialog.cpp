/*
 * Builds the configuration dialog as a page tree beside a stacked widget. Pages are registered as
 * factories and are only created the first time they are selected. The constructor opens the
 * working copy with beginConfiguration, supplies an address resolver for the connection test when
 * none was given, lays out the widgets, registers the pages and shows the first. Every page works
 * through the dialog's shared DvrDirectory and PendingLog; accept commits the working copy and
 * only then writes the pending entries to the program log, while reject discards them. showPage,
 * relocalise and changeEvent together keep the window caption on the current page's text while
 * m_title holds the dialog's own title.
 */
#include "gui/config/ConfigurationDialog.h"

#include "core/Settings.h"
#include "dvr/AddressResolver.h"
#include "gui/WidgetIds.h"
#include "gui/config/ConfigurationPage.h"
#include "gui/config/DiskPage.h"
#include "gui/config/DvrPage.h"
#include "gui/config/OptionPage.h"
#include "gui/config/UserPage.h"
#include "gui/localise/Localiser.h"
#include "gui/localise/TextCatalogue.h"
#include "lang/StringTable.h"
#include "store/DatabaseFiles.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>

namespace kestrel::gui::config {

namespace {
constexpr int TextDvrPage = 20013, TextDiskPage = 20014, TextUserPage = 20015, TextOptionPage = 20097;
}

ConfigurationDialog::ConfigurationDialog(ConfigurationContext context, QWidget *parent)
    : QDialog(parent)
    , m_context(std::move(context))
    , m_pending(m_context.clock)
    , m_directory(m_context.files, directory::DvrDirectory::Target::WorkingCopy, m_context.texts, &m_pending,
          m_context.addressCheck)
    , m_tree(new QTreeWidget(this))
    , m_stack(new QStackedWidget(this))
    , m_ok(new QPushButton(localise::builtinText(ids::ConfigurationDialog, ids::ConfigurationOk), this))
    , m_cancel(new QPushButton(localise::builtinText(ids::ConfigurationDialog, ids::ConfigurationCancel), this))
{
    // m_ready records whether the working copy could be made. The pages and accept both test it,
    // so a failure here leaves every page empty and makes OK report an error instead of
    // committing.
    m_ready = m_context.files.beginConfiguration().ok();
    // Only an empty locate rule is replaced, so one supplied by the caller stays. The lambda
    // captures the resolver by shared pointer, so every copy of the setup keeps it alive.
    if (!m_context.connectionTest.locate) {
        // The engine's address rules with the program's settings (may wait for a name server).
        auto resolver = std::make_shared<const dvr::AddressResolver>(
            core::Settings::load(m_context.files.directory()), dvr::AddressResolver::Timing {});
        m_context.connectionTest.locate = [resolver](const QString &address, std::uint16_t port) {
            return DvrEndpoint { resolver->resolve(address), port };
        };
    }
    setDialogId(this, ids::ConfigurationDialog);
    setControlId(m_ok, ids::ConfigurationOk);
    setControlId(m_cancel, ids::ConfigurationCancel);
    setWindowTitle(localise::builtinText(ids::ConfigurationDialog, 0));

    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(false);
    m_tree->setFixedWidth(130);
    // Neither button is default or auto-default, so Enter pressed inside a page's editors does not
    // press OK or Cancel and close the dialog.
    m_ok->setDefault(false);
    m_ok->setAutoDefault(false);
    m_cancel->setAutoDefault(false);
    connect(m_ok, &QPushButton::clicked, this, &ConfigurationDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &ConfigurationDialog::reject);
    // A null item is ignored. Otherwise the item's top-level position is the page index, which
    // holds because addPage appends tree items and m_pages entries in the same order.
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        if (item)
            showPage(m_tree->indexOfTopLevelItem(item));
    });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto *right = new QVBoxLayout;
    right->addWidget(m_stack, 1);
    right->addLayout(buttons);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(m_tree);
    layout->addLayout(right, 1);
    resize(910, 622);

    // Localising runs before any page is added, so m_title captures the translated dialog title
    // rather than the builtin one set above.
    localise::localiseDialog(this, m_context.texts);
    m_title = windowTitle();

    addPage(TextDvrPage, [](ConfigurationDialog &d) { return new DvrPage(d); });
    addPage(TextDiskPage, [](ConfigurationDialog &d) { return new DiskPage(d); });
    // For an operator who is not a manager, the option page becomes page 2 instead of page 3.
    if (m_context.operatorNow.isManager()) // the accounts are a manager's business only
        addPage(TextUserPage, [](ConfigurationDialog &d) { return new UserPage(d); });
    addPage(TextOptionPage, [](ConfigurationDialog &d) { return new OptionPage(d); });
    // Creates and shows the DVR page, so that page is constructed inside the dialog's constructor.
    showPage(0);
}

ConfigurationDialog::~ConfigurationDialog() = default;

void ConfigurationDialog::addPage(const QString &text, PageFactory factory)
{
    // The entry and its tree item are appended together, so m_pages[i] always matches top-level
    // item i. The widget stays null until showPage first needs it.
    m_pages.push_back({ text, std::move(factory), nullptr });
    m_tree->addTopLevelItem(new QTreeWidgetItem(QStringList { text }));
}

void ConfigurationDialog::addPage(int textId, PageFactory factory)
{
    addPage(m_context.texts.text(textId), std::move(factory));
    // The id is set on the entry just appended. A nonzero id marks the caption for relocalise to
    // look up again.
    m_pages.back().textId = textId;
}

void ConfigurationDialog::relocalise()
{
    for (std::size_t i = 0; i < m_pages.size(); ++i) {
        Page &p = m_pages[i];
        if (p.textId != 0) {
            p.text = m_context.texts.text(p.textId);
            m_tree->topLevelItem(static_cast<int>(i))->setText(0, p.text);
        }
        // Every page except the shown one is removed from the stack and deleted later, so it is
        // made again in the new language when it is next selected. The shown page keeps its widget
        // and only its caption changes.
        if (p.widget && static_cast<int>(i) != m_current) {
            m_stack->removeWidget(p.widget);
            p.widget->deleteLater();
            p.widget = nullptr;
        }
    }
    localise::localiseDialog(this, m_context.texts); // the title goes to m_title (changeEvent)
    // localiseDialog retitled the window, so the caption is put back to the current page's text.
    if (m_current >= 0)
        setWindowTitle(m_pages[static_cast<std::size_t>(m_current)].text);
}

ConfigurationPage *ConfigurationDialog::page(int i) const
{
    // An index out of range and a page never shown both give null.
    return i >= 0 && i < pageCount() ? m_pages[static_cast<std::size_t>(i)].widget : nullptr;
}

void ConfigurationDialog::showPage(int i)
{
    if (i < 0 || i >= pageCount())
        return;
    Page &p = m_pages[static_cast<std::size_t>(i)];
    // On first showing, the factory builds the page and adds it to the stack. Switching to an
    // existing page refreshes it, but re-selecting the page already current does neither.
    if (!p.widget) {
        p.widget = p.factory(*this);
        m_stack->addWidget(p.widget);
    } else if (i != m_current) {
        p.widget->refresh();
    }
    m_stack->setCurrentWidget(p.widget);
    m_current = i;
    setWindowTitle(p.text);
    QTreeWidgetItem *item = m_tree->topLevelItem(i);
    // The tree is moved to the item only when needed, and its signals are blocked so
    // currentItemChanged does not call showPage a second time.
    if (m_tree->currentItem() != item) {
        const QSignalBlocker block(m_tree);
        m_tree->setCurrentItem(item);
    }
}

void ConfigurationDialog::accept()
{
    // An edit still open on a page is taken as the operator left it only through its page's
    // Save; OK makes live what has been saved.
    const store::Status saved = m_ready ? m_context.files.commitConfiguration() : store::Status::failure({});
    if (!m_ready || !saved.ok()) {
        // Nothing became live: writing the entries would log changes that did not happen.
        QString text = QStringLiteral("The configuration could not be saved.");
        // The store's message is appended after a blank line, but only when there is one.
        if (!saved.message().isEmpty())
            text += QStringLiteral("\n\n") + saved.message();
        QMessageBox::critical(this, m_title, text);
        return;
    }
    // Order matters here: entries reach the log only after the commit succeeded, then the dialog
    // closes, and then configurationApplied is emitted.
    m_pending.commit(m_context.log);
    QDialog::accept();
    Q_EMIT configurationApplied();
}

void ConfigurationDialog::reject()
{
    // Discarded entries never reach the program log, and the working copy is not committed.
    m_pending.discard();
    QDialog::reject();
}

void ConfigurationDialog::changeEvent(QEvent *event)
{
    // A language change retitles the dialog; the page's caption stays on top.
    QDialog::changeEvent(event);
    // Example: localiseDialog sets the translated dialog title while page 1 is shown. That title
    // differs from page 1's caption, so it is kept as m_title and the caption is restored. The
    // setWindowTitle below raises this event again, but the title then equals the caption and
    // nothing happens. The same is true of showPage's own setWindowTitle.
    if (event->type() == QEvent::WindowTitleChange && m_current >= 0
        && windowTitle() != m_pages[static_cast<std::size_t>(m_current)].text) {
        m_title = windowTitle();
        const QSignalBlocker block(this);
        setWindowTitle(m_pages[static_cast<std::size_t>(m_current)].text);
    }
}

} // namespace kestrel::gui::config
