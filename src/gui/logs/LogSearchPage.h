#pragma once

#include "logs/LogFilter.h"
#include "logs/LogQuery.h"

#include <QWidget>

#include <atomic>

#include <functional>
#include <memory>
#include <optional>
#include <thread>

class QLineEdit;
class QPushButton;

namespace kestrel::lang {
class StringTable;
}

namespace kestrel::gui {
class ColourList;
}

namespace kestrel::gui::logs {

class DvrLogModel;

/// One tab page of the Log Search dialog: the system log (page 201) or the event log (page 202)
/// of one DVR, as a coloured virtual list. The event page also has the read-only box with the
/// covering copy's path (4003) and "&Play" (4002).
///
/// Loading runs on a worker thread of the page's own: the worker opens the log database, runs the
/// statement and counts the rows, then hands the finished query to this (the user-interface)
/// thread through a queued call and ends; from then on only this thread reads it. A new load
/// stops and waits for the previous worker first; destroying the page stops and waits for a
/// running one (the count ends within a few hundred rows).
class LogSearchPage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LogSearchPage)

public:
    /// Opens the query on the worker; the flag asks it to stop counting (see LogQuery::dvrLog).
    using Opener = std::function<std::unique_ptr<kestrel::logs::LogQuery>(const std::atomic<bool> *stop)>;

    LogSearchPage(const lang::StringTable &texts, kestrel::logs::LogSource source, QWidget *parent = nullptr);
    ~LogSearchPage() override;

    kestrel::logs::LogSource source() const { return m_source; }
    ColourList *list() const { return m_list; }
    DvrLogModel *model() const { return m_model; }
    /// Event page only (null on the system page).
    QLineEdit *pathBox() const { return m_path; }
    QPushButton *playButton() const { return m_play; }

    /// Starts a load: the listed result is dropped at once (its connection closed before the new
    /// statement runs) and `open` runs on the worker. `filter` is what the result will stand for.
    void load(Opener open, kestrel::logs::DvrLogFilter filter);
    bool isLoading() const { return m_loading; }
    /// The filter of the listed result (none while nothing is listed).
    const std::optional<kestrel::logs::DvrLogFilter> &listedFilter() const { return m_listed; }

    /// False until a first (unfiltered) load has listed the log; "Reset" sets it back.
    bool filtered = false;

Q_SIGNALS:
    void loadingChanged(bool loading);
    /// A load ended; `ok` false when the database could not be opened or the statement failed
    /// (the list is then empty).
    void loaded(bool ok);

private:
    void finishLoad(std::unique_ptr<kestrel::logs::LogQuery> query);

    kestrel::logs::LogSource m_source;
    ColourList *m_list;
    DvrLogModel *m_model;
    QLineEdit *m_path = nullptr;
    QPushButton *m_play = nullptr;
    bool m_loading = false;
    quint64 m_generation = 0; ///< of the latest load; an older worker's result is dropped
    std::optional<kestrel::logs::DvrLogFilter> m_pending;
    std::optional<kestrel::logs::DvrLogFilter> m_listed;
    /// Set for the running worker when its result is no longer wanted (a newer load, the page
    /// closing); each load has its own flag.
    std::shared_ptr<std::atomic<bool>> m_stop;
    std::thread m_worker; ///< last; joined by the destructor before anything else goes
};

} // namespace kestrel::gui::logs
