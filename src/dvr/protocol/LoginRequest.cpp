/*
 * Enciphers and deciphers the 16-byte login payload: the login ID in bytes 0 to 7, the password in
 * bytes 8 to 15. Both directions wipe their clear-text copy after use.
 */
#include "dvr/protocol/LoginRequest.h"

#include "dvr/protocol/Command.h"
#include "dvr/protocol/Rc4.h"

#include <algorithm>
#include <cstring>

namespace kestrel::dvr::protocol {

QByteArray LoginRequest::encode() const
{
    QByteArray plain(sizes::Credentials, '\0');
    // Each value is cut to 8 bytes; shorter values keep NUL padding from the zero-filled buffer.
    std::memcpy(plain.data(), loginId.constData(), static_cast<size_t>(std::min<qsizetype>(loginId.size(), FieldSize)));
    std::memcpy(plain.data() + FieldSize, password.constData(),
        static_cast<size_t>(std::min<qsizetype>(password.size(), FieldSize)));
    QByteArray out = Rc4::dvrCipher(plain);
    // Do not leave the clear password in a freed buffer.
    std::memset(plain.data(), 0, static_cast<size_t>(plain.size()));
    return out;
}

std::optional<LoginRequest> LoginRequest::decode(QByteArrayView payload)
{
    // Any length other than exactly 16 is refused.
    if (payload.size() != sizes::Credentials)
        return std::nullopt;
    char plain[sizes::Credentials];
    std::memcpy(plain, payload.constData(), sizeof plain);
    Rc4(Rc4::dvrKey()).apply(plain, sizeof plain);
    LoginRequest r;
    // qstrnlen stops at 8, so an 8-byte value without a terminator is read whole.
    r.loginId = QByteArray(plain, qstrnlen(plain, FieldSize));
    r.password = QByteArray(plain + FieldSize, qstrnlen(plain + FieldSize, FieldSize));
    std::memset(plain, 0, sizeof plain);
    return r;
}

} // namespace kestrel::dvr::protocol
