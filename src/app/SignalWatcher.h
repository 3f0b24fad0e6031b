#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace kestrel::app {

/// Turns SIGINT and SIGTERM (stop) and SIGHUP (read the configuration again) into Qt signals on the main thread (through a self-pipe, the only
/// safe way out of a signal handler). One per process.
class SignalWatcher final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SignalWatcher)

public:
    explicit SignalWatcher(QObject *parent = nullptr);
    ~SignalWatcher() override;

Q_SIGNALS:
    void stopRequested(int signal);
    void reloadRequested();

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace kestrel::app
