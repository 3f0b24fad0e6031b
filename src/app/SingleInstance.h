#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

namespace kestrel::app {

/// Keeps one running instance per user and program directory. The first instance listens on a
/// local socket; a second one connects, asks the first to come to the front, and ends. A socket
/// left behind by an instance that crashed is taken over.
///
/// Lives on the main thread.
class SingleInstance final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SingleInstance)

public:
    /// `key` names the instance (the program directory); the user is added to it.
    explicit SingleInstance(const QString &key, QObject *parent = nullptr);
    ~SingleInstance() override;

    /// True when this process is now the running instance. False when another instance runs;
    /// that one has been asked to come to the front.
    bool claim();
    const QString &serverName() const { return m_name; }

Q_SIGNALS:
    /// Another start asked this instance to show itself.
    void raiseRequested();

private:
    void onNewConnection();

    QString m_name;
    std::unique_ptr<QLocalServer> m_server;
};

} // namespace kestrel::app
