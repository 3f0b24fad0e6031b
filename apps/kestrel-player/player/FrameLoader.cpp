/*
 * Reads frame payloads from a recording file and decodes them into images, one batch per call.
 * load() keeps one open handle, reopened only when the file number or path changes or the last
 * open failed, reads each job at its position and length, and decodes it through decode(). All
 * results go out together through loaded() with the caller's batch number, so the caller can drop
 * answers it no longer wants.
 */
#include "player/FrameLoader.h"

#include "files/FramePictures.h"

#include <QBuffer>
#include <QImageReader>

namespace kestrel::player {

QImage FrameLoader::decode(const QByteArray &payload)
{
    const auto bytes = std::as_bytes(std::span(payload.constData(), std::size_t(payload.size())));
    QByteArray picture;
    // A payload with a picture head gives just its picture bytes; any other payload is tried
    // whole. fromRawData shares the bytes without copying them, which holds because `payload`
    // outlives this call.
    if (const auto found = files::picturepayload::find(bytes))
        picture = QByteArray::fromRawData(reinterpret_cast<const char *>(found->bytes.data()), qsizetype(found->bytes.size()));
    else
        picture = QByteArray::fromRawData(payload.constData(), payload.size());
    QBuffer buffer(&picture);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The buffer has no file name, so the image format must come from the bytes themselves.
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead())
        return {};
    return reader.read();
}

void FrameLoader::load(const QString &path, quint64 file, const QVector<FrameJob> &jobs, quint64 batch)
{
    if (m_fileNumber != file || m_file.fileName() != path || !m_file.isOpen()) {
        m_fileNumber = file;
        m_file.close();
        m_file.setFileName(path);
        m_file.open(QIODevice::ReadOnly);
    }
    QVector<LoadedFrame> frames;
    frames.reserve(jobs.size());
    for (const FrameJob &job : jobs) {
        LoadedFrame frame { job.channel, job.time, job.length, {}, false };
        QByteArray payload;
        if (m_file.isOpen() && m_file.seek(qint64(job.position)))
            payload = m_file.read(qint64(job.length));
        // A failed open, a failed seek or a short read all leave fewer bytes than `length`, which
        // marks the frame readFailed and leaves its image null.
        if (payload.size() != qsizetype(job.length))
            frame.readFailed = true;
        else
            frame.image = decode(payload);
        frames.push_back(std::move(frame));
    }
    Q_EMIT loaded(batch, frames);
}

} // namespace kestrel::player
