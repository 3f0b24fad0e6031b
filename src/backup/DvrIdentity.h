#pragma once

#include <QString>

namespace kestrel::backup {

/// The DVR fields every program-log entry of a session carries.
struct DvrIdentity
{
    QString name;
    QString address;
    QString mac6;
};

} // namespace kestrel::backup
