/*
 * Sets up the program's working state in a fixed order and writes the program log's start and exit
 * entries. The constructor only picks the clock and resolves the directory. start then loads
 * settings, creates the database files object, prepares the directory and databases, reads the
 * options, loads the language file and builds the period and weekday lists from it. Only after all
 * that does it create the program log. Because the log exists only then, the directory tightening
 * done earlier is logged after the start entry.
 */
#include "app/Application.h"

#include "core/Clock.h"
#include "lang/ShippedLanguages.h"
#include "store/Records.h"
#include "store/Table.h"

#include <QDir>

namespace kestrel::app {

namespace {
/// "Program directory made private", "The program directory cannot be made private".
constexpr int TextMadePrivate = 20930, TextNotPrivate = 20931;
} // namespace

// m_config is declared first, so it already holds the moved config when m_clock and m_dir read it.
// A null clock selects the system clock.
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
    // A database that cannot be opened, or an empty option table, gives the default values.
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

bool Application::prepareDirectory(const core::ProgramDirectory &dir, const store::DatabaseFiles &files,
                                   QString *error, core::PrivateFiles::Tightening *tightened)
{
    QString why;
    if (!dir.ensureExists(&why)) {
        *error = why;
        return false;
    }
    // Before anything is added: what an earlier version or another tool left open to others.
    const core::PrivateFiles::Tightening tightening = core::PrivateFiles::tighten(dir.path());
    if (tightened)
        *tightened = tightening;
    core::PrivateFiles::makeDirectory(dir.file(QStringLiteral("Language")));
    // The translations installed beside the program become choices of the option page.
    lang::copyShippedLanguages(lang::shippedLanguageDir(), dir.file(QStringLiteral("Language")));
    core::PrivateFiles::makeDirectory(dir.file(QStringLiteral("Update")));
    // Turns a failed database preparation into an error text naming the file, and returns false
    // for the caller to pass on.
    auto failed = [error](const char *file, const store::Status &s) {
        *error = QStringLiteral("cannot open or create %1: %2").arg(QLatin1String(file), s.message());
        return false;
    };
    // The three databases are prepared in this order, and the first failure stops the rest.
    if (store::Status s = files.prepareDvrDatabase(); !s)
        return failed(store::DatabaseFiles::DvrFile, s);
    if (store::Status s = files.prepareProgramLog(); !s)
        return failed(store::DatabaseFiles::ProgramLogFile, s);
    if (store::Status s = files.prepareFileCatalogue(); !s)
        return failed(store::DatabaseFiles::FileCatalogueFile, s);
    return true;
}

bool Application::start(QString *error)
{
    m_settings = core::Settings::load(m_dir);
    // The database files object has to exist before prepareDirectory, which prepares the databases
    // through it.
    m_files = std::make_unique<store::DatabaseFiles>(m_dir, m_settings, *m_clock);
    core::PrivateFiles::Tightening tightening;
    if (!prepareDirectory(m_dir, *m_files, error, &tightening))
        return false;

    m_options = loadOptions(*m_files);
    // The language path comes from the option table, so options are read before any text is looked
    // up. The period and weekday lists take their texts from this language.
    m_strings.setLanguageFile(m_options.languagePath);
    m_periods = directory::periodList(m_strings);
    m_weekdays = directory::weekdayList(m_strings);
    m_log = std::make_unique<logs::ProgramLog>(*m_files, *m_clock, m_operator,
                                               [this](const store::ProgramLogRow &row) {
                                                   if (m_config.logObserver)
                                                       m_config.logObserver(row);
                                                   m_logRelay(row);
                                               });
    // Set before the start entry is written; from here on finish has an exit entry to write.
    m_started = true;
    m_log->WriteProgramLog(
        {logs::logtype::programStart(), {}, {}, {}, m_strings.text(lang::ids::ProgramStart), {}, {}, 0});
    // Written after the start entry, because the tightening happened before the log existed.
    logTightening(tightening);
    return true;
}

void Application::logTightening(const core::PrivateFiles::Tightening &t) const
{
    // WD______: a warning of the program itself.
    const QString type = logs::LogType{.severity = logs::LogSeverity::Warning, .origin = logs::LogOrigin::Program}.code();
    // An error and a change each produce their own warning entry, and both can be written.
    if (!t.error.isEmpty())
        m_log->WriteProgramLog({type, {}, {}, {}, m_strings.text(TextNotPrivate), t.error, {}, 0});
    if (t.changed()) {
        // The mode it had, and how many of its directories (itself included) and files were open.
        const QString remark = QStringLiteral("%1 was %2; other users' access removed from %3 directories and %4 files")
                                   .arg(m_dir.path(), QString::number(t.previousMode, 8).rightJustified(4, u'0'))
                                   .arg(t.directories)
                                   .arg(t.files);
        m_log->WriteProgramLog({type, {}, {}, {}, m_strings.text(TextMadePrivate), remark, {}, 0});
    }
}

engine::EngineServices Application::engineServices(const core::EngineIntervals &intervals)
{
    // Dereferences m_files and m_log, so it needs a successful start first.
    return {*m_files, m_strings, *m_log, *m_clock, m_settings, intervals, &m_logRelay};
}

void Application::finish()
{
    // Before a successful start, or on a second call, nothing is written.
    if (!m_started)
        return;
    m_started = false;
    m_log->WriteProgramLog(
        {logs::logtype::programExit(), {}, {}, {}, m_strings.text(lang::ids::ProgramExit), {}, {}, 0});
}

} // namespace kestrel::app
