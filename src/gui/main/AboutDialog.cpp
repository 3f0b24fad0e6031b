/*
 * Builds the About box from fixed texts and one table string: an icon, a bold title with the
 * version beside it, a description line, the hidden update button and OK. Accessors give the
 * title, version and button to other code, so the update check can show the button later.
 */
#include "gui/main/AboutDialog.h"

#include "gui/WidgetIds.h"
#include "gui/main/IconSet.h"
#include "lang/StringTable.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrel::gui {

AboutDialog::AboutDialog(const lang::StringTable &texts, const QString &versionText, QWidget *parent)
    : QDialog(parent)
{
    setDialogId(this, ids::AboutDialog);
    setWindowTitle(QStringLiteral("About KestrelPRO2"));
    auto *icon = new QLabel(this);
    icon->setPixmap(IconSet::tree(0).pixmap(48, 48));
    icon->setAlignment(Qt::AlignTop);
    // Control 4001 keeps only its own text, so that a language file can replace it; the version
    // follows it in a label of its own, two blanks apart.
    m_title = new QLabel(QStringLiteral("KestrelPRO2 Version"), this);
    setControlId(m_title, ids::AboutVersion);
    // Plain text, so the version string is never read as markup; selectable, so it can be copied.
    m_version = new QLabel(QStringLiteral("  ") + versionText, this);
    m_version->setTextFormat(Qt::PlainText);
    m_version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    m_version->setFont(bold);
    auto *copyright = new QLabel(QStringLiteral("Backup client for Larkspire DVRs"), this);
    m_checkUpdate = new QPushButton(QStringLiteral("Check for update"), this);
    setControlId(m_checkUpdate, ids::AboutCheckUpdate);
    // Already in the layout, so the update check only has to show it.
    m_checkUpdate->hide();
    auto *ok = new QPushButton(texts.text(20110), this);
    setControlId(ok, ids::AboutOk);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto *versionLine = new QHBoxLayout;
    // No spacing, so the two leading blanks of the version label are the only gap after the title.
    versionLine->setSpacing(0);
    versionLine->addWidget(m_title);
    versionLine->addWidget(m_version);
    versionLine->addStretch();
    auto *text = new QVBoxLayout;
    text->addLayout(versionLine);
    text->addWidget(copyright);
    text->addStretch();
    auto *top = new QHBoxLayout;
    top->addWidget(icon);
    top->addSpacing(12);
    top->addLayout(text, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_checkUpdate);
    buttons->addStretch();
    buttons->addWidget(ok);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    // The size is fixed to the layout's natural size, widened to at least 360 pixels, so the box
    // cannot be resized.
    setFixedSize(sizeHint().expandedTo(QSize(360, 0)));
}

} // namespace kestrel::gui
