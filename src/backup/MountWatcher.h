#pragma once

#include <QObject>
#include <QSet>
#include <QString>

#include <memory>

class QSocketNotifier;

namespace kestrel::backup {

/// Watches the system's mount table and says which mount points came and went, so that copies to
/// a disk that disappears are stopped (and recorded as resumable) and resumed when it is back.
///
/// The kernel flags /proc/self/mountinfo with POLLPRI on every mount change; a socket notifier of
/// the exception kind turns that into a call on the engine thread. Lives on the engine thread.
class MountWatcher final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MountWatcher)

public:
    explicit MountWatcher(QString mountInfoPath = QStringLiteral("/proc/self/mountinfo"), QObject *parent = nullptr);
    ~MountWatcher() override;

    /// Whether the kernel's change notification is active (a regular file, as in tests, gives none).
    bool isWatching() const { return m_notifier != nullptr; }
    const QSet<QString> &mountPoints() const { return m_mounts; }

    /// Re-reads the table now and reports the differences (the notifier calls it; tests too).
    void checkNow();

    /// The mount points of a mountinfo text (field 5, octal escapes decoded, ending with '/').
    static QSet<QString> parseMountInfo(const QByteArray &text);

Q_SIGNALS:
    void mountAdded(const QString &root);
    void mountRemoved(const QString &root);

private:
    QByteArray readAll() const;

    QString m_path;
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QSet<QString> m_mounts;
};

} // namespace kestrel::backup
