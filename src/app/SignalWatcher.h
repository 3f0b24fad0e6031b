#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace kestrel::app {

/// Turns SIGINT and SIGTERM into a Qt signal on the main thread (through a self-pipe, the only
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

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace kestrel::app
