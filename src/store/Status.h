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
    /// A failure that says the file itself is not a readable database (wrong password, not a
    /// database, corrupt), as opposed to one that may pass (locked, out of memory, no access).
    static Status damaged(QString message)
    {
        Status s(std::move(message));
        s.m_damaged = true;
        return s;
    }

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    const QString &message() const { return m_message; }
    bool isDamaged() const { return m_damaged; }

private:
    explicit Status(QString message)
        : m_failed(true)
        , m_message(std::move(message))
    {
    }
    bool m_failed = false;
    bool m_damaged = false;
    QString m_message;
};

} // namespace kestrel::store
