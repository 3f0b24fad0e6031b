#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <chrono>

namespace kestrel::test {

/// Runs the event loop until `predicate` holds or `timeout` passes; returns the predicate's last value.
/// The default is generous: a wait that succeeds returns as soon as it does, and a wait meant to run
/// out names its own time.
template<typename Predicate>
bool waitFor(Predicate predicate, std::chrono::milliseconds timeout = std::chrono::seconds(60))
{
    QDeadlineTimer deadline(timeout);
    while (!predicate()) {
        if (deadline.hasExpired())
            return predicate();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    return true;
}

} // namespace kestrel::test
