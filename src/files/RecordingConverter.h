#pragma once

#include "files/RecordingConversion.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

class QThread;

namespace kestrel::files {

/// Runs one conversion on its own worker thread. Lives on the thread that created it (the user
/// interface's or the command line's); finished() arrives there. Progress is read with produced()
/// (the dialog samples it once a second). Destroying the converter cancels the conversion and
/// waits for the worker.
class RecordingConverter final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RecordingConverter)

public:
    explicit RecordingConverter(QObject *parent = nullptr);
    ~RecordingConverter() override;

    /// Checks the conversion and starts the worker; false with a reason when it cannot start (then
    /// finished() is not emitted). Only one conversion runs at a time.
    bool start(const QString &source, const QString &target, const PlayerImageProvider &player, QString *error);
    /// Asks the worker to stop and waits for it; finished() still follows, with ok false.
    void cancel();

    bool isRunning() const;
    std::uint64_t produced() const { return m_job ? m_job->produced() : 0; }
    std::uint64_t total() const { return m_job ? m_job->total() : 0; }
    QString target() const { return m_job ? m_job->target() : QString(); }

Q_SIGNALS:
    /// The conversion ended: ok, the bytes produced, and why it failed (empty on success).
    void finished(bool ok, quint64 produced, const QString &error);

private:
    void onWorkerFinished();

    std::unique_ptr<RecordingConversion> m_job;
    std::unique_ptr<QThread> m_thread;
    std::atomic<bool> m_running { false };
    bool m_ok = false; // written by the worker, read after it ended
    QString m_error; // likewise
};

} // namespace kestrel::files
