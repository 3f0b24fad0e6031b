/*
 * Implements RC4 key scheduling and keystream generation, plus a helper that enciphers with the
 * fixed DVR key from a fresh state on each call.
 */
#include "dvr/protocol/Rc4.h"

#include <utility>

namespace kestrel::dvr::protocol {

namespace {
// A 9-character text, a NUL, a 16-character text, a NUL and one further NUL: 28 bytes.
constexpr char DvrKey[] = "Jsfd-Aaps\0Hxadgpl Ni. TBK.\0\0";
// The literal's own terminating NUL is not part of the key.
static_assert(sizeof(DvrKey) - 1 == 28);
} // namespace

Rc4::Rc4(QByteArrayView key)
{
    for (int i = 0; i < 256; ++i)
        m_s[static_cast<size_t>(i)] = static_cast<std::uint8_t>(i);
    // An empty key leaves the identity permutation and avoids dividing by a zero key size.
    if (key.isEmpty())
        return;
    std::uint8_t j = 0;
    for (int i = 0; i < 256; ++i) {
        j = static_cast<std::uint8_t>(j + m_s[static_cast<size_t>(i)] + static_cast<std::uint8_t>(key[i % key.size()]));
        std::swap(m_s[static_cast<size_t>(i)], m_s[j]);
    }
}

// m_i, m_j and m_s carry over between calls, so successive calls continue one keystream.
void Rc4::apply(char *data, std::int64_t size)
{
    for (std::int64_t k = 0; k < size; ++k) {
        m_i = static_cast<std::uint8_t>(m_i + 1);
        m_j = static_cast<std::uint8_t>(m_j + m_s[m_i]);
        std::swap(m_s[m_i], m_s[m_j]);
        const auto ks = m_s[static_cast<std::uint8_t>(m_s[m_i] + m_s[m_j])];
        data[k] = static_cast<char>(static_cast<std::uint8_t>(data[k]) ^ ks);
    }
}

QByteArrayView Rc4::dvrKey()
{
    return QByteArrayView(DvrKey, sizeof(DvrKey) - 1);
}

QByteArray Rc4::dvrCipher(QByteArrayView data)
{
    QByteArray out = data.toByteArray();
    Rc4 rc4(dvrKey());
    rc4.apply(out.data(), out.size());
    return out;
}

} // namespace kestrel::dvr::protocol
