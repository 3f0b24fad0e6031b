#pragma once

#include "core/EngineIntervals.h"
#include "core/Settings.h"
#include "dvr/DvrClient.h"
#include "dvr/DvrEvent.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <chrono>
#include <functional>
#include <optional>

namespace kestrel::dvr {

/// The logic of the `kestrel-dvr` command: one DVR, one command (info, list, get, log), output on
/// the given streams. The program's main() only wires streams, settings and the password prompt.
/// Runs the engine thread's event loop in nested loops while it waits; one run per object.
class DvrTool final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DvrTool)

public:
    /// Exit codes, one per kind of failure so that scripts can tell them apart.
    enum Exit {
        Ok = 0,
        Usage = 1, ///< bad arguments
        CannotConnect = 2, ///< address not resolved, connection refused or timed out
        LoginRefused = 3, ///< wrong ID or password, or ID not authorised
        TooManyUsers = 4,
        NoSuchFile = 5, ///< the name is not on the DVR, or the DVR refused to open it
        TransferStopped = 6, ///< the transfer broke off; the partial file is kept for resuming
        Failed = 7, ///< anything else (lost connection, refused request, local file error)
    };

    struct Io
    {
        QTextStream *out = nullptr;
        QTextStream *err = nullptr;
        bool errIsTerminal = false; ///< draw a progress bar instead of progress lines
        QByteArray passwordFromEnvironment; ///< KESTREL_DVR_PASSWORD, or empty
        bool hasPasswordInEnvironment = false;
        std::function<std::optional<QByteArray>()> promptPassword; ///< no echo; none when no terminal
    };

    DvrTool(
        Io io, const core::Settings &settings, const core::EngineIntervals &intervals = {}, QObject *parent = nullptr);
    ~DvrTool() override;

    /// Runs one command; `arguments` without the program name. Returns the exit code.
    int run(const QStringList &arguments);

    static QString usage();

private:
    struct Target
    {
        QString host;
        std::uint16_t port = 2710;
    };

    int connectAndLogin(const Target &target, const QByteArray &user);
    int runInfo(bool json);
    int runList(bool json);
    int runGet(const QString &name, const QString &outputPath, std::uint32_t blockSize);
    int runLog(LogKind kind, const QString &since, bool json, bool csv);
    /// Fetches the list; fills `exitCode` on failure.
    const QList<protocol::DvrFileRecord> *fetchList(int *exitCode);

    /// Runs the event loop until an event that `accept` takes, a loss of the connection, or the
    /// timeout. Returns the event (a loss comes back as the loss event), none on timeout.
    std::optional<DvrEvent> waitEvent(
        const std::function<bool(const DvrEvent &)> &accept, std::chrono::milliseconds timeout);
    static bool isLoss(const DvrEvent &e);
    int fail(int code, const QString &message);

    Io m_io;
    core::Settings m_settings;
    core::EngineIntervals m_intervals;
    DvrClient m_client;
    QString m_targetText;
};

} // namespace kestrel::dvr
