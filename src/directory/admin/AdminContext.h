#pragma once

#include "backup/DiskTable.h"

#include <QString>

#include <functional>

namespace kestrel::core {
class Clock;
}
namespace kestrel::lang {
class StringTable;
}
namespace kestrel::logs {
class ProgramLog;
}
namespace kestrel::store {
class DatabaseFiles;
}

namespace kestrel::directory {

/// What the administration commands work with. They change the DVR directory the way the
/// configuration dialog does: on the working copy, committed at the end with the change entries
/// written to the program log.
struct Context
{
    store::DatabaseFiles &files;
    lang::StringTable &texts;
    logs::ProgramLog &log;
    core::Clock &clock;
    /// The DVR password for add/edit; default: KESTREL_DVR_PASSWORD, else a prompt on the
    /// terminal without echo. Returns false when there is none. Never from the command line.
    std::function<bool(QString *password)> password;
    /// The address check of the DVR address resolution; default: isUsableDvrAddress over the
    /// program's resolver (DvrAddressCheck.h).
    std::function<bool(const QString &address)> addressCheck;
    /// The mounted volumes (tests give their own); default: the system's.
    backup::DiskTable::VolumeSource volumes;
    /// The space of a disk root (tests give their own); default: the file system's.
    backup::DiskTable::SpaceReader space;
};

} // namespace kestrel::directory
