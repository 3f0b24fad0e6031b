/*
 * Builds the Log Viewer and drives its searches and exports. The constructor lays out the filter
 * row, the table over a ProgramLogModel and the bottom row, then calls reset, which lists every
 * row and copies the result's first and last dates into the pickers. search and reset each hand a
 * new query to showResult, which gives it to the model and updates the count. m_filter records
 * what the listed query was opened with, and saveTo reopens that filter and snapshot on a
 * LogSaveRun worker to write the HTML file.
 */
#include "gui/logs/LogViewerDialog.h"

#include "gui/WidgetIds.h"
#include "gui/logs/CheckList.h"
#include "gui/logs/ProgramLogModel.h"
#include "lang/StringTable.h"
#include "logs/LogQuery.h"
#include "store/DatabaseFiles.h"

#include <QDateEdit>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QToolTip>
#include <QVBoxLayout>

namespace kestrel::gui::logs {

using kestrel::logs::LogQuery;
using kestrel::logs::ProgramLogFilter;

namespace {

/// The letters of the "Log:" entries 1-14, in list order.
const char KindLetters[] = "LRDSXIUKMBFMAJ";
// Letters of the "Type:" entries 1-4 in list order; filter() takes letter i - 1 for checked entry
// i, so both letter arrays must stay in step with their lists' entries.
const char SeverityLetters[] = "NWEC";

} // namespace

LogViewerDialog::LogViewerDialog(const store::DatabaseFiles &files, const lang::StringTable &texts, QString operatorId,
    QString operatorName, QWidget *parent)
    : QDialog(parent)
    , m_files(files)
    , m_texts(texts)
    , m_operatorId(std::move(operatorId))
    , m_operatorName(std::move(operatorName))
{
    const auto t = [&](int id) { return texts.text(id); };
    setWindowTitle(QStringLiteral("Log Viewer"));
    setDialogId(this, 182);
    // Both lists start with the same "All" text; index 0 is that entry, and filter() reads the
    // real entries from index 1.
    m_types = new CheckList(t(20131), { t(20132), t(20133), t(20134), t(20135) }, this);
    m_kinds = new CheckList(t(20131),
        { t(20136), t(20137), t(57344), t(20138), t(20139), t(20140), t(20141), t(20109), t(20142), t(20144), t(20164),
            t(20145), t(20146), t(20147) },
        this);
    setControlId(m_types, 4010);
    setControlId(m_kinds, 4011);
    m_from = new QDateEdit(QDate::currentDate(), this);
    m_to = new QDateEdit(QDate::currentDate(), this);
    for (QDateEdit *d : { m_from, m_to }) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
    }
    setControlId(m_from, 4012);
    setControlId(m_to, 4013);
    m_search = new QPushButton(tr("&Search"), this);
    m_reset = new QPushButton(tr("&Reset"), this);
    m_save = new QPushButton(tr("Save"), this);
    setControlId(m_search, 4004);
    setControlId(m_reset, 4005);
    m_count = new QLabel(this);
    setControlId(m_count, 4009);
    auto *close = new QPushButton(tr("Close"), this);

    m_model = new ProgramLogModel(texts, this);
    m_list = new QTableView(this);
    m_list->setModel(m_model);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->verticalHeader()->hide();
    // Each row is one text line high plus a small margin.
    m_list->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    m_list->setShowGrid(false);
    m_list->setWordWrap(false);
    m_list->horizontalHeader()->setStretchLastSection(true);
    // One width per ProgramLogModel column in Column order; ColumnCount must not exceed this
    // array's six entries.
    const int widths[] = { 100, 80, 80, 80, 260, 115 };
    for (int c = 0; c < ProgramLogModel::ColumnCount; ++c)
        m_list->setColumnWidth(c, widths[c]);

    auto *filters = new QHBoxLayout;
    filters->addWidget(new QLabel(tr("Type:"), this));
    filters->addWidget(m_types);
    filters->addWidget(new QLabel(tr("Log:"), this));
    filters->addWidget(m_kinds, 1);
    filters->addSpacing(12);
    filters->addWidget(m_from);
    filters->addWidget(new QLabel(QStringLiteral("~"), this));
    filters->addWidget(m_to);
    filters->addSpacing(12);
    filters->addWidget(m_search);
    filters->addWidget(m_reset);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_count, 1);
    bottom->addWidget(m_save);
    bottom->addWidget(close);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(m_list, 1);
    layout->addLayout(bottom);
    resize(860, 520);

    connect(m_search, &QPushButton::clicked, this, &LogViewerDialog::search);
    connect(m_reset, &QPushButton::clicked, this, &LogViewerDialog::reset);
    connect(m_save, &QPushButton::clicked, this, &LogViewerDialog::onSave);
    m_saveRun = new LogSaveRun(this);
    // The run's result is passed on as this dialog's own exportFinished signal.
    connect(m_saveRun, &LogSaveRun::finished, this, &LogViewerDialog::exportFinished);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // A click shows the row's details; the next selection change hides them.
    connect(m_list, &QTableView::clicked, this, [this](const QModelIndex &index) {
        QToolTip::showText(QCursor::pos(), m_model->details(index.row()), m_list);
    });
    connect(m_list->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [] { QToolTip::hideText(); });
    // The first listing comes from reset, so the dialog opens with every row and the pickers on
    // the log's span.
    reset();
}

LogViewerDialog::~LogViewerDialog() = default;

void LogViewerDialog::showResult(std::unique_ptr<LogQuery> query)
{
    // A database that cannot be read shows an empty list and a count of 0, without a message.
    if (!query->isValid())
        query.reset();
    // The model takes ownership; a null query shows an empty list, so rowCount gives 0 for the
    // count label.
    m_model->setQuery(std::move(query));
    m_count->setText(QStringLiteral("%1 %2").arg(m_texts.text(20152)).arg(m_model->rowCount()));
}

void LogViewerDialog::reset()
{
    // A default filter: no date range and no severity or kind condition.
    m_filter = ProgramLogFilter {};
    showResult(LogQuery::programLog(m_files, *m_filter));
    // The pickers move only when the result has a span; an empty or unreadable log leaves them as
    // they were (today on opening).
    if (m_model->query() && m_model->query()->span()) {
        m_from->setDate(m_model->query()->span()->from);
        m_to->setDate(m_model->query()->span()->to);
    }
}

ProgramLogFilter LogViewerDialog::filter() const
{
    ProgramLogFilter f;
    f.dates = kestrel::logs::DateRange { m_from->date(), m_to->date() };
    // With "All" checked, severities stays unset and adds no condition; otherwise the checked
    // entries give a letter string, e.g. entries 2 and 4 give "WC".
    if (!m_types->isChecked(0)) {
        QString letters;
        for (int i = 1; i <= m_types->entryCount(); ++i) {
            if (m_types->isChecked(i))
                letters += QLatin1Char(SeverityLetters[i - 1]);
        }
        f.severities = letters;
    }
    // Kinds work the same way with KindLetters; search marks an empty list whole first, so it
    // never passes an empty letter string here.
    if (!m_kinds->isChecked(0)) {
        QString letters;
        for (int i = 1; i <= m_kinds->entryCount(); ++i) {
            if (m_kinds->isChecked(i))
                letters += QLatin1Char(KindLetters[i - 1]);
        }
        f.kinds = letters;
    }
    return f;
}

void LogViewerDialog::search()
{
    // Reversed dates are swapped in the pickers themselves, so the filter and the pickers show the
    // same from and to.
    if (m_from->date() > m_to->date()) {
        const QDate from = m_from->date();
        m_from->setDate(m_to->date());
        m_to->setDate(from);
    }
    // An empty list would select nothing; marking it whole lists every severity or kind instead.
    for (CheckList *list : { m_types, m_kinds }) {
        if (list->noneChecked())
            list->setAll(true);
    }
    // m_filter is set together with the query it opens, so saveTo exports under the filter of the
    // listed result.
    m_filter = filter();
    showResult(LogQuery::programLog(m_files, *m_filter));
}

bool LogViewerDialog::saveTo(const QString &path)
{
    // With nothing listed, no filter yet or an export still running, nothing starts and the caller
    // gets false.
    if (!m_model->query() || !m_filter || m_saveRun->isRunning())
        return false;
    kestrel::logs::LogExportHeading heading;
    // The heading's range is read from the pickers at the time of saving.
    heading.range = kestrel::logs::DateRange { m_from->date(), m_to->date() };
    heading.operatorId = m_operatorId;
    heading.operatorName = m_operatorName;
    heading.now = QDateTime::currentDateTime();
    // The filter and snapshot are copied by value into the opener, which runs on the worker; only
    // the DatabaseFiles is captured by pointer, so it must outlive the job.
    const auto filter = *m_filter;
    const qint64 snapshot = m_model->query()->snapshot();
    const store::DatabaseFiles *files = &m_files;
    // The worker opens its own query: the same filter and snapshot, so the file holds the list.
    auto job = std::make_unique<kestrel::logs::LogExportJob>(
        kestrel::logs::LogHtmlExport(m_texts, heading),
        [files, filter, snapshot] { return LogQuery::programLog(*files, filter, snapshot); }, path);
    return m_saveRun->start(std::move(job));
}

void LogViewerDialog::onSave()
{
    // With nothing listed there is nothing to save, and no file dialog is shown.
    if (!m_model->query())
        return;
    const QString name = kestrel::logs::LogHtmlExport::defaultFileName(m_texts, kestrel::logs::LogSource::Program, {});
    const QString path = QFileDialog::getSaveFileName(
        this, tr("Save"), m_files.directory().file(name), QStringLiteral("*.htm (*.htm);;*.* (*)"));
    // A cancelled dialog gives an empty path; otherwise ".htm" is added unless the name already
    // ends with it in any case, so "log" becomes "log.htm". saveTo's result is not used here.
    if (!path.isEmpty())
        saveTo(path.endsWith(QLatin1String(".htm"), Qt::CaseInsensitive) ? path : path + QStringLiteral(".htm"));
}

} // namespace kestrel::gui::logs
