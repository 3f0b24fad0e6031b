/*
 * Supplies the player executable bytes from a file, from the image built into the program, or from
 * whichever of the two applies, and runs the same check on every image before returning it. A
 * failed open or a failed check yields an empty array, with the reason in error when error is
 * non-null.
 */
#include "files/PlayerImageProvider.h"

#include "files/BuiltinPlayerImage.h"
#include "files/RecordingFormat.h"

#include <QFile>

namespace kestrel::files {

bool PlayerImageProvider::isUsableImage(const QByteArray &image, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // Checked first so that the 32-bit length read below stays inside the image.
    if (image.size() < qsizetype(format::ContainerProbeSize))
        return fail(QStringLiteral("player image is shorter than an executable header"));
    if (!(image.startsWith("MZ") || image.startsWith("ZM")))
        return fail(QStringLiteral("player image is not an executable"));
    const std::uint32_t length
        = load32(reinterpret_cast<const std::byte *>(image.constData()) + format::ExeLengthOffset, true);
    // The stored length must equal the real size exactly, because a reader uses it to find where
    // the recording begins.
    if (length != std::uint64_t(image.size()))
        return fail(
            QStringLiteral("player image gives its length as %1 but has %2 bytes").arg(length).arg(image.size()));
    return true;
}

QByteArray FilePlayerImageProvider::playerImage(QString *error) const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("player image %1: %2").arg(m_path, file.errorString());
        return {};
    }
    QByteArray image = file.readAll();
    if (!isUsableImage(image, error))
        return {};
    return image;
}

QByteArray BuiltinPlayerImageProvider::playerImage(QString *error) const
{
    const std::span<const unsigned char> bytes = builtinPlayerImageBytes();
    // fromRawData wraps the built-in bytes without copying them.
    QByteArray image = QByteArray::fromRawData(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
    if (!isUsableImage(image, error))
        return {};
    return image;
}

DefaultPlayerImageProvider::DefaultPlayerImageProvider(QString path)
    : m_path(std::move(path))
{
}

QByteArray DefaultPlayerImageProvider::playerImage(QString *error) const
{
    // Only existence decides: a file that exists but cannot be read or fails the check is reported
    // as an error instead of falling back to the built-in image.
    if (QFile::exists(m_path))
        return FilePlayerImageProvider(m_path).playerImage(error);
    return BuiltinPlayerImageProvider().playerImage(error);
}

} // namespace kestrel::files
