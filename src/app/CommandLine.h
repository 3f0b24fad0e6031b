#pragma once

#include <QString>
#include <QStringList>

namespace kestrel::app {

/// What `kestrelpro2` was asked to do. Program options come before a command; everything after
/// the command word belongs to the command.
struct CommandLine
{
    QString dataDir;
    bool headless = false;
    bool help = false;
    bool version = false;
    QString command;      ///< empty: run the program's main job
    QStringList commandArgs;
    QString error;        ///< set when the arguments make no sense

    static CommandLine parse(const QStringList &arguments);
    static QString usage();
};

} // namespace kestrel::app
