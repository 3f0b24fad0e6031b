#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace kestrel::dvr::protocol {

/// The login request payload: the login ID and the password, each NUL-padded to 8 bytes (an
/// 8-character value has no terminator), enciphered together as one 16-byte message.
struct LoginRequest
{
    static constexpr int FieldSize = 8;

    QByteArray loginId; ///< ASCII, at most 8 bytes
    QByteArray password; ///< ASCII, at most 8 bytes

    /// True when both values fit their 8-byte fields.
    bool isValid() const { return loginId.size() <= FieldSize && password.size() <= FieldSize; }
    /// The 16 enciphered bytes; values longer than 8 bytes are cut (check isValid() first).
    QByteArray encode() const;
    /// The DVR side: deciphers the payload; none when it is not 16 bytes. Each value ends at its
    /// first NUL.
    static std::optional<LoginRequest> decode(QByteArrayView payload);
};

} // namespace kestrel::dvr::protocol
