/*
 * Keeps the operator's ID and name behind a read-write lock: writers replace both together, and
 * each reader gets a copy.
 */
#include "logs/CurrentOperator.h"

namespace kestrel::logs {

void CurrentOperator::set(const QString &id, const QString &name)
{
    QWriteLocker lock(&m_lock);
    m_identity = {id, name};
}

void CurrentOperator::clear()
{
    QWriteLocker lock(&m_lock);
    m_identity = {};
}

CurrentOperator::Identity CurrentOperator::get() const
{
    QReadLocker lock(&m_lock);
    return m_identity;
}

} // namespace kestrel::logs
