#pragma once

#include <QByteArray>
#include <QString>

namespace kestrel::files {

/// Where the bytes of the playback program come from: they head every self-playing recording.
/// The image carries its own total length as a 32-bit little-endian number at offset 0x1C, which
/// is how a reader finds the recording behind it.
class PlayerImageProvider
{
public:
    virtual ~PlayerImageProvider() = default;
    /// The image, or an empty array with a reason when none is available.
    virtual QByteArray playerImage(QString *error) const = 0;

    /// Whether `image` can head a self-playing recording: "MZ" or "ZM", at least 64 bytes, and its
    /// own length at 0x1C.
    static bool isUsableImage(const QByteArray &image, QString *error);
};

/// A player image read from a file (or a Qt resource path) each time it is asked for.
class FilePlayerImageProvider final : public PlayerImageProvider
{
public:
    explicit FilePlayerImageProvider(QString path)
        : m_path(std::move(path))
    {
    }
    QByteArray playerImage(QString *error) const override;

private:
    QString m_path;
};

/// The head built into this program (files/BuiltinPlayerImage.h).
class BuiltinPlayerImageProvider final : public PlayerImageProvider
{
public:
    QByteArray playerImage(QString *error) const override;
};

/// The image a program uses when none is named: a file at `path` (by default "player.exe" beside
/// the program) when there is one, otherwise the built-in head.
class DefaultPlayerImageProvider final : public PlayerImageProvider
{
public:
    explicit DefaultPlayerImageProvider(QString path);
    QByteArray playerImage(QString *error) const override;

private:
    QString m_path;
};

} // namespace kestrel::files
