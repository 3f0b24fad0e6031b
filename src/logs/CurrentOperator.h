#pragma once

#include <QReadWriteLock>
#include <QString>

namespace kestrel::logs {

/// The operator whose ID and name the program log records: set while an operator is logged in
/// or the screen is locked, empty otherwise. Read from any thread (log writers), changed by the
/// login code on the engine thread.
class CurrentOperator
{
public:
    struct Identity
    {
        QString id;
        QString name;
    };

    void set(const QString &id, const QString &name);
    void clear();
    Identity get() const;

private:
    mutable QReadWriteLock m_lock;
    Identity m_identity;
};

} // namespace kestrel::logs
