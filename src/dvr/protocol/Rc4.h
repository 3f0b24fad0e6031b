#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <cstdint>

namespace kestrel::dvr::protocol {

/// The RC4 stream cipher (key scheduling over a 256-byte state, then the output generator).
/// Enciphering and deciphering are the same operation.
class Rc4
{
public:
    explicit Rc4(QByteArrayView key);

    /// XORs `size` bytes in place with the next bytes of the keystream.
    void apply(char *data, std::int64_t size);

    /// The 28-byte key of the DVR protocol (the NUL bytes are key bytes).
    static QByteArrayView dvrKey();

    /// `data` XORed with the start of the DVR keystream. The state is set up afresh for every
    /// message, so every enciphered payload uses the same first keystream bytes.
    static QByteArray dvrCipher(QByteArrayView data);

private:
    std::array<std::uint8_t, 256> m_s {};
    std::uint8_t m_i = 0;
    std::uint8_t m_j = 0;
};

} // namespace kestrel::dvr::protocol
