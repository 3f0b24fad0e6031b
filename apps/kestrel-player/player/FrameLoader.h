#pragma once

#include <QFile>
#include <QImage>
#include <QObject>
#include <QString>
#include <QVector>

#include <cstdint>

namespace kestrel::player {

/// One video frame to show: where it lies in the file and what the index says of it.
struct FrameJob
{
    int channel = 0;
    int time = 0; ///< seconds within the hour
    std::uint64_t position = 0; ///< in the file (the recording's offset included)
    std::uint32_t length = 0;
};

/// A frame read and decoded: `image` is null when its payload is no picture Qt can decode.
struct LoadedFrame
{
    int channel = 0;
    int time = 0;
    std::uint32_t length = 0;
    QImage image;
    bool readFailed = false;
};

/// Reads and decodes frames on the player's worker thread, so that neither a large file nor the
/// decoding ever holds up the window. A payload carrying a picture head (files::picturepayload)
/// gives its picture; any other payload is handed to Qt's image readers as it stands.
class FrameLoader final : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    /// Reads `jobs` from `path` and answers with loaded(); `batch` is handed back unchanged. The
    /// file is reopened whenever `file` changes.
    Q_SLOT void load(const QString &path, quint64 file, const QVector<kestrel::player::FrameJob> &jobs, quint64 batch);
    Q_SIGNAL void loaded(quint64 batch, const QVector<kestrel::player::LoadedFrame> &frames);

    /// The picture in `payload`, or a null image.
    static QImage decode(const QByteArray &payload);

private:
    QFile m_file;
    quint64 m_fileNumber = 0;
};

} // namespace kestrel::player

Q_DECLARE_METATYPE(kestrel::player::FrameJob)
Q_DECLARE_METATYPE(kestrel::player::LoadedFrame)
