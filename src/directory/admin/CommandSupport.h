#pragma once

#include "core/VisibleText.h"
#include "directory/DvrDirectory.h"
#include "directory/admin/AdminContext.h"
#include "logs/ProgramLog.h"

#include <QMap>
#include <QStringList>
#include <QTextStream>

#include <optional>

namespace kestrel::directory::admin {

inline constexpr int ExitOk = 0, ExitFailed = 1, ExitRefused = 2;

/// Words split into positional arguments and "--name value" options; "--flag" alone (in `flags`)
/// takes no value.
struct ParsedArgs
{
    QStringList positional;
    QMap<QString, QString> options;
    QStringList flagsSeen;
    QString error;
};
ParsedArgs parseArgs(const QStringList &args, const QStringList &valueOptions, const QStringList &flags);

/// One configuration run, as the dialog has it: the working copy is made fresh at the start;
/// commit() makes it live and writes the change entries; otherwise nothing changes.
class Configuration
{
public:
    explicit Configuration(Context &ctx);
    bool isReady() const { return m_ready; }
    DvrDirectory &directory() { return m_directory; }
    logs::PendingLog &pending() { return m_pending; }
    /// Makes the changes live; refused, with nothing changed, when the DVR database was changed by
    /// another program (the running program, another command) since this configuration began.
    bool commit();
    /// Why begin or commit failed, for the operator ("" when they did not).
    const QString &failure() const { return m_failure; }

private:
    Context &m_ctx;
    QByteArray m_stamp;
    QString m_failure;
    logs::PendingLog m_pending;
    DvrDirectory m_directory;
    bool m_ready = false;
};

/// ": <why>" after a failed save's message when the configuration knows why ("" otherwise).
inline QString reason(const Configuration &config)
{
    return config.failure().isEmpty() ? QString() : QStringLiteral(" (%1)").arg(config.failure());
}

/// A validation message for a terminal (the dialog's "\r\n" become line breaks).
QString terminalText(const QString &message);

} // namespace kestrel::directory::admin
