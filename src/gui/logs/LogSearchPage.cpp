#include "gui/logs/LogSearchPage.h"

#include "gui/WidgetIds.h"
#include "gui/logs/DvrLogModel.h"
#include "gui/main/ColourList.h"
#include "lang/StringTable.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrel::gui::logs {

using kestrel::logs::LogQuery;
using kestrel::logs::LogSource;

LogSearchPage::LogSearchPage(const lang::StringTable &texts, LogSource source, QWidget *parent)
    : QWidget(parent)
    , m_source(source)
    , m_list(new ColourList(this))
    , m_model(new DvrLogModel(texts, source, this))
{
    setDialogId(this, source == LogSource::DvrEvent ? 202 : 201);
    m_list->setModel(m_model);
    m_list->setColouring(true);
    m_list->setEmptyText(texts.text(20215));
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setWordWrap(false);
    m_list->header()->setStretchLastSection(true);
    m_list->setColumnWidth(DvrLogModel::Date, 110);
    m_list->setColumnWidth(DvrLogModel::Time, 80);
    m_list->setColumnWidth(DvrLogModel::Log, 300);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(m_list, 1);
    if (source == LogSource::DvrEvent) {
        m_path = new QLineEdit(this);
        m_path->setReadOnly(true);
        setControlId(m_path, 4003);
        m_play = new QPushButton(tr("&Play"), this);
        m_play->setEnabled(false);
        setControlId(m_play, 4002);
        auto *row = new QHBoxLayout;
        row->addWidget(m_path, 1);
        row->addWidget(m_play);
        layout->addLayout(row);
    }
}

LogSearchPage::~LogSearchPage()
{
    if (m_stop)
        *m_stop = true;
    if (m_worker.joinable())
        m_worker.join();
}

void LogSearchPage::load(Opener open, kestrel::logs::DvrLogFilter filter)
{
    if (m_stop)
        *m_stop = true; // a running load of this page is replaced: it stops and ends first
    if (m_worker.joinable())
        m_worker.join();
    m_stop = std::make_shared<std::atomic<bool>>(false);
    m_model->setQuery(nullptr);
    m_listed.reset();
    m_pending = std::move(filter);
    m_loading = true;
    const quint64 generation = ++m_generation;
    Q_EMIT loadingChanged(true);
    m_worker = std::thread([this, generation, stop = m_stop, open = std::move(open)] {
        // On the worker: the count is the long part. The query goes to the user-interface thread
        // as a queued call; the destructor joins this thread, so `this` outlives the post, and a
        // call still queued for a destroyed page is dropped with the query in it.
        auto box = std::make_shared<std::unique_ptr<LogQuery>>(open(stop.get()));
        QMetaObject::invokeMethod(
            this,
            [this, box, generation] {
                if (generation == m_generation) // not a load that a newer one replaced
                    finishLoad(std::move(*box));
            },
            Qt::QueuedConnection);
    });
}

void LogSearchPage::finishLoad(std::unique_ptr<LogQuery> query)
{
    if (m_worker.joinable())
        m_worker.join(); // it has posted its last word; after the join the query is ours alone
    const bool ok = query && query->isValid();
    if (ok)
        m_listed = m_pending;
    m_model->setQuery(ok ? std::move(query) : nullptr);
    m_loading = false;
    Q_EMIT loadingChanged(false);
    Q_EMIT loaded(ok);
}

} // namespace kestrel::gui::logs
