#include "app/Application.h"

#include "core/Clock.h"
#include "store/Records.h"
#include "store/Table.h"

#include <QDir>

namespace kestrel::app {

Application::Application(Config config)
    : m_config(std::move(config))
    , m_clock(m_config.clock ? m_config.clock : &core::SystemClock::instance())
    , m_dir(core::ProgramDirectory::resolve(m_config.dataDir))
{
}

Application::~Application() = default;

OptionValues Application::loadOptions(const store::DatabaseFiles &files)
{
    OptionValues values;
    store::Database db = files.openDvr();
    if (!db.isOpen())
        return values;
    const auto first = store::selectRows<store::OptionRow>(db, store::schema::optionTable());
    if (!first.empty()) {
        values.languagePath = first.front().row.languagePath();
        values.loginFlags = first.front().row.autoLogon;
        values.updateMode = first.front().row.liveUpdate;
    }
    return values;
}

bool Application::start(QString *error)
{
    QString why;
    if (!m_dir.ensureExists(&why)) {
        *error = why;
        return false;
    }
    QDir dir(m_dir.path());
    dir.mkpath(QStringLiteral("Language"));
    dir.mkpath(QStringLiteral("Update"));

    m_settings = core::Settings::load(m_dir);
    m_files = std::make_unique<store::DatabaseFiles>(m_dir, m_settings, *m_clock);
    const struct {
        store::Status (store::DatabaseFiles::*prepare)() const;
        const char *file;
    } steps[] = {
        {&store::DatabaseFiles::prepareDvrDatabase, store::DatabaseFiles::DvrFile},
        {&store::DatabaseFiles::prepareProgramLog, store::DatabaseFiles::ProgramLogFile},
    };
    for (const auto &step : steps) {
        if (store::Status s = ((*m_files).*step.prepare)(); !s) {
            *error = QStringLiteral("cannot open or create %1: %2").arg(QLatin1String(step.file), s.message());
            return false;
        }
    }
    if (store::Status s = m_files->prepareFileCatalogue(); !s) {
        *error = QStringLiteral("cannot open or create %1: %2")
                     .arg(QLatin1String(store::DatabaseFiles::FileCatalogueFile), s.message());
        return false;
    }

    m_options = loadOptions(*m_files);
    m_strings.setLanguageFile(m_options.languagePath);
    m_periods = directory::periodList(m_strings);
    m_weekdays = directory::weekdayList(m_strings);
    m_log = std::make_unique<logs::ProgramLog>(*m_files, *m_clock, m_operator, m_config.logObserver);
    m_started = true;
    m_log->WriteProgramLog(
        {logs::logtype::programStart(), {}, {}, {}, m_strings.text(lang::ids::ProgramStart), {}, {}, 0});
    return true;
}

void Application::finish()
{
    if (!m_started)
        return;
    m_started = false;
    m_log->WriteProgramLog(
        {logs::logtype::programExit(), {}, {}, {}, m_strings.text(lang::ids::ProgramExit), {}, {}, 0});
}

} // namespace kestrel::app
