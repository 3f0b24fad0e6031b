#include "dvr/protocol/LoginRequest.h"

#include "dvr/protocol/Command.h"
#include "dvr/protocol/Rc4.h"

#include <algorithm>
#include <cstring>

namespace kestrel::dvr::protocol {

QByteArray LoginRequest::encode() const
{
    QByteArray plain(sizes::Credentials, '\0');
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
    if (payload.size() != sizes::Credentials)
        return std::nullopt;
    const QByteArray plain = Rc4::dvrCipher(payload);
    LoginRequest r;
    r.loginId = QByteArray(plain.constData(), qstrnlen(plain.constData(), FieldSize));
    r.password = QByteArray(plain.constData() + FieldSize, qstrnlen(plain.constData() + FieldSize, FieldSize));
    return r;
}

} // namespace kestrel::dvr::protocol
