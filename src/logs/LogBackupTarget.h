#pragma once

#include <QString>

namespace kestrel::dvr {
class DvrClient;
}

namespace kestrel::logs {

/// What the log backup needs from the DVR it works for: the backup session in the program, or
/// ClientLogBackupTarget for the command line and tests.
///
/// Used on the engine thread only. Implementations outlive the DvrLogBackup that uses them.
class LogBackupTarget
{
public:
    virtual ~LogBackupTarget() = default;

    /// INDEX of the DVR record.
    virtual int dvrKey() const = 0;
    /// Six upper-case hexadecimal digits once the DVR has logged in; empty while unknown.
    virtual QString mac6() const = 0;
    virtual QString dvrName() const = 0;
    /// The address text of the DVR record.
    virtual QString dvrAddress() const = 0;
    /// True while the connection is logged in.
    virtual bool isLoggedIn() const = 0;
    /// The connection the log pages travel on. The download listens to its events.
    virtual dvr::DvrClient &client() = 0;
    /// The DVR's "Backup Event Log" setting is "Manual": nothing is queued after its login.
    virtual bool manualLogBackup() const = 0;
};

} // namespace kestrel::logs
