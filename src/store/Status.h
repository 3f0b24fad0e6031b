#pragma once

#include <QString>

namespace kestrel::store {

/// The outcome of a database operation: success, or a failure with a text that says what went
/// wrong (for the program log or stderr; never holds a password).
class Status
{
public:
    Status() = default;
    static Status failure(QString message) { return Status(std::move(message)); }

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    const QString &message() const { return m_message; }

private:
    explicit Status(QString message)
        : m_failed(true)
        , m_message(std::move(message))
    {
    }
    bool m_failed = false;
    QString m_message;
};

} // namespace kestrel::store
