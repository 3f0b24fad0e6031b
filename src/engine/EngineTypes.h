#pragma once

#include "backup/BackupFileEntry.h"
#include "backup/DriveType.h"
#include "store/Records.h"

#include <QChar>
#include <QDate>
#include <QMetaType>
#include <QString>
#include <QVector>

#include <cstdint>

/// Values the engine hands to its callers: copies made on the engine thread, safe to keep and read
/// on any thread. Nothing here refers into the engine.
namespace kestrel::engine {

/// Where a DVR's connection stands, as a window shows it.
enum class DvrState : int {
    NotLoggedIn = 0, ///< never logged in, or logged out by the operator
    LoggingIn,       ///< resolving, connecting or waiting for the login reply
    LoggedIn,
    Failed,          ///< the login failed or the connection was lost (see `lastError`); retried
    Copying,         ///< logged in with a copy running
    Halted,          ///< logged in, backup halted until the operator message closes
};

/// What the DVR told about itself at login.
struct DvrLoginSummary
{
    bool valid = false;
    QString title;
    int modelIndex = 0;
    int modelVariant = 0;
    int firmwareMajor = 0;
    int firmwareMinor = 0;
    int patch = 0;
    bool ntsc = false;
    int systemId = 0;
    QString macText; ///< "02-7E-91-0A-1B-2C"

    bool operator==(const DvrLoginSummary &) const = default;
};

/// One DVR of the directory and its session.
struct DvrSnapshot
{
    int key = -1; ///< INDEX of the DVR record
    QString name;
    QString group;
    int order = 0; ///< DVR_ORDER
    QString address;
    DvrState state = DvrState::NotLoggedIn;
    QString mac6;
    DvrLoginSummary login;
    QString lastError;
    QString message;           ///< the operator message shown and not yet closed
    int fileCount = 0;         ///< files in the DVR's list
    bool systemLogJob = false; ///< a system log download or store runs
    bool eventLogJob = false;  ///< an event log download or store runs

    bool operator==(const DvrSnapshot &) const = default;
};

/// One changed entry of a DVR's file list.
struct FileChange
{
    int row = 0; ///< position in the list the last `fileListChanged` delivered
    backup::BackupFileEntry entry;
};

/// The running copy of one DVR.
struct TransferSnapshot
{
    int key = -1;
    QString group;
    QString dvrName;
    QString fileName;
    QString localPath;
    std::int64_t bytes = 0; ///< DVR bytes copied
    std::int64_t size = 0;  ///< DVR bytes in all
    int percent = 0;
    int averageKbps = 0;    ///< kilobits per second since the copy started
    int currentKbps = 0;    ///< kilobits per second over the last sample
    std::int64_t elapsedSeconds = 0;
    std::int64_t estimatedSeconds = 0;
    std::int64_t remainingSeconds = 0;
    std::int64_t rateLimit = 0; ///< kbit/s the copy keeps to (the DVR's or the program's limit); 0: none
};

/// One backup disk as the disk list shows it.
struct DiskSnapshot
{
    QChar letter;
    QString root;
    bool folder = false;
    bool present = false;
    backup::DriveType type = backup::DriveType::Fixed;
    std::int64_t totalBytes = 0;
    std::int64_t freeBytes = 0;

    bool operator==(const DiskSnapshot &) const = default;
};

/// Backed-up copies of one day in a DVR's catalogue.
struct CatalogueDay
{
    QDate day;
    int files = 0;
};

/// The answer to one command.
struct CommandResult
{
    quint64 ticket = 0;
    bool ok = false;
    QString error; ///< why not, in the operator's language
    int count = 0; ///< what the command touched (files marked, copies deleted, ...)
};

/// A failure of the system under the engine (a disk, a file), with its errno and text.
struct SystemError
{
    int code = 0; ///< errno
    QString text; ///< strerror's text
    QString context; ///< what was being done, e.g. the path
};

} // namespace kestrel::engine

Q_DECLARE_METATYPE(kestrel::engine::DvrSnapshot)
Q_DECLARE_METATYPE(kestrel::engine::FileChange)
Q_DECLARE_METATYPE(kestrel::engine::TransferSnapshot)
Q_DECLARE_METATYPE(kestrel::engine::DiskSnapshot)
Q_DECLARE_METATYPE(kestrel::engine::CatalogueDay)
Q_DECLARE_METATYPE(kestrel::engine::CommandResult)
Q_DECLARE_METATYPE(kestrel::engine::SystemError)
