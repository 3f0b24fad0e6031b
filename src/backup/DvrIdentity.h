#pragma once

#include "logs/ProgramLogEntry.h"

#include <QString>

#include <utility>

namespace kestrel::backup {

/// The DVR fields every program-log entry of a session carries.
struct DvrIdentity
{
    QString name;
    QString address;
    QString mac6;

    /// A program-log entry about this DVR.
    logs::ProgramLogEntry logEntry(QString type, QString description, QString remark) const
    {
        logs::ProgramLogEntry e;
        e.type = std::move(type);
        e.dvrName = name;
        e.dvrAddress = address;
        e.dvrMac = mac6;
        e.description = std::move(description);
        e.remark = std::move(remark);
        return e;
    }
};

} // namespace kestrel::backup
