#pragma once

#include "files/PlayerImageProvider.h"
#include "files/RecordingFormat.h"

#include <QByteArray>

namespace kestrel::files::test {

/// A small stand-in executable image for the tests: "MZ", its own length at 0x1C, and filler. It
/// is not the playback program; it only has the shape the self-playing container relies on.
inline QByteArray fakeExecutableImage(int size = 4096)
{
    QByteArray image(size, '\0');
    image[0] = 'M';
    image[1] = 'Z';
    for (int i = 64; i < size; ++i)
        image[i] = char(i * 7);
    store32(reinterpret_cast<std::byte *>(image.data()) + format::ExeLengthOffset, std::uint32_t(size), true);
    return image;
}

class FakeImageProvider final : public PlayerImageProvider
{
public:
    explicit FakeImageProvider(QByteArray image = fakeExecutableImage())
        : m_image(std::move(image))
    {
    }
    QByteArray playerImage(QString *error) const override
    {
        if (!isUsableImage(m_image, error))
            return {};
        return m_image;
    }

private:
    QByteArray m_image;
};

} // namespace kestrel::files::test
