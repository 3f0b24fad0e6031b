#pragma once

#include "core/PrivateFiles.h"
#include "core/ProgramDirectory.h"
#include "core/Settings.h"
#include "directory/PeriodList.h"
#include "lang/StringTable.h"
#include "logs/CurrentOperator.h"
#include "logs/ProgramLog.h"
#include "logs/ProgramLogRelay.h"
#include "engine/EngineServices.h"
#include "store/DatabaseFiles.h"

#include <QString>

#include <memory>
#include <optional>

namespace kestrel::core {
class Clock;
}

namespace kestrel::app {

/// The option values of OPTION_TABLE as the program uses them.
struct OptionValues
{
    QString languagePath;
    std::uint8_t loginFlags = 0; ///< AUTOLOGON
    std::uint8_t updateMode = 0; ///< LIVEUPDATE
};

/// The application object without windows: prepares the program directory and its databases,
/// loads the options and the language, and writes the start and exit entries of the program log.
/// Owns the objects every subsystem is given (no globals). Lives on the main thread.
class Application
{
public:
    struct Config
    {
        QString dataDir;                        ///< --data-dir; empty: the usual search
        const core::Clock *clock = nullptr;     ///< null: the system clock
        logs::ProgramLog::Observer logObserver; ///< sees every program-log row written (headless printing)
    };

    explicit Application(Config config);
    ~Application();

    /// Resolves the program directory without touching it (the single-instance check comes first).
    const core::ProgramDirectory &directory() const { return m_dir; }

    /// Runs the start-up steps. False when the program cannot run; `error` then says why.
    bool start(QString *error);
    /// Writes the exit entry (once; only after a successful start).
    void finish();

    const core::Settings &settings() const { return m_settings; }
    const core::Clock &clock() const { return *m_clock; }
    const store::DatabaseFiles &databases() const { return *m_files; }
    lang::StringTable &strings() { return m_strings; }
    logs::CurrentOperator &currentOperator() { return m_operator; }
    const logs::ProgramLog &programLog() const { return *m_log; }
    const OptionValues &options() const { return m_options; }
    /// The option page's Apply: the values the program goes on with (the caller loads a new
    /// language and localises the windows).
    void setOptions(const OptionValues &values) { m_options = values; }
    /// Every program-log row, for the engine's façade to pass on.
    logs::ProgramLogRelay &logRelay() { return m_logRelay; }
    /// What the engine is given (after a successful start).
    engine::EngineServices engineServices(const core::EngineIntervals &intervals);
    /// The retention and search ranges (17) and weekday choices (8), in the language of the start.
    const std::vector<directory::Period> &periods() const { return m_periods; }
    const std::vector<directory::Weekday> &weekdays() const { return m_weekdays; }

    /// Prepares the program directory (with Language/ and Update/) and its three program databases.
    /// A directory open to other users is made private first; `tightened`, when given, says what
    /// was changed. False when the program cannot work there; `error` then says why.
    static bool prepareDirectory(const core::ProgramDirectory &dir, const store::DatabaseFiles &files, QString *error,
        core::PrivateFiles::Tightening *tightened = nullptr);
    /// Reads OPTION_TABLE's first row (defaults when there is none).
    static OptionValues loadOptions(const store::DatabaseFiles &files);

private:
    void logTightening(const core::PrivateFiles::Tightening &t) const;

    Config m_config;
    const core::Clock *m_clock;
    core::ProgramDirectory m_dir;
    core::Settings m_settings;
    std::unique_ptr<store::DatabaseFiles> m_files;
    lang::StringTable m_strings;
    logs::CurrentOperator m_operator;
    logs::ProgramLogRelay m_logRelay;
    std::unique_ptr<logs::ProgramLog> m_log;
    OptionValues m_options;
    std::vector<directory::Period> m_periods;
    std::vector<directory::Weekday> m_weekdays;
    bool m_started = false;
};

} // namespace kestrel::app
