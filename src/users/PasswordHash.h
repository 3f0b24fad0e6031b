#pragma once

#include <QString>

namespace kestrel::users::password {

/// The stored form of an account password (USER_PWD_HASH):
/// "pbkdf2-sha256$<rounds>$<salt>$<hash>", salt (16 random bytes) and hash (32 bytes of
/// PBKDF2-HMAC-SHA256 over the password's UTF-8) in unpadded base64. The rounds are part of the
/// text, so a stored hash keeps verifying after the configured count changes.
inline constexpr int SaltBytes = 16;
inline constexpr int HashBytes = 32;

/// A new salted hash of `password` with `rounds` rounds (at least 1). Empty only when the
/// system's random source fails (the caller then stores nothing).
QString hash(const QString &password, int rounds);

/// Whether `password` gives `stored` (a text made by hash()). The comparison of the hashes takes
/// the same time wherever they differ; a malformed text verifies nothing. `rounds`, when given,
/// receives the rounds computed (0 when the text is malformed and nothing was computed).
bool verify(const QString &password, const QString &stored, int *rounds = nullptr);

/// A well-formed stored text with `rounds` rounds that no password gives: checking a password
/// against it costs what checking against a real hash of that many rounds does (a login with an
/// unknown ID must not answer sooner than one with a known ID).
QString decoy(int rounds);

/// Whether two plain texts are equal, in a time that does not depend on where they differ.
bool equalPlain(const QString &a, const QString &b);

} // namespace kestrel::users::password
