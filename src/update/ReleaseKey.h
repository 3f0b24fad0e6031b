#pragma once

#include <memory>
#include <string>
#include <string_view>

typedef struct evp_pkey_st EVP_PKEY;

namespace kestrel::update {

/// The public half of a release key: checks Ed25519 signatures (raw 64 bytes, as
/// `openssl pkeyutl -sign -rawin` writes them). Plain C++ and OpenSSL without Qt: the update
/// program checks with the same code as the download. Copies share the key; it is never changed.
class ReleaseKey
{
public:
    /// The key built into the program: the public half of the product's release key.
    static ReleaseKey builtIn();
    /// The key in `pem` (a PEM "PUBLIC KEY" block of an Ed25519 key).
    static ReleaseKey fromPem(std::string pem);
    /// The PEM file at `path`, or the built-in key when `path` is empty.
    static ReleaseKey fromFile(const std::string &path);
    /// The key an install trusts: the file `[Update] PublicKey` names in the program directory's
    /// kestrelpro2.conf, else the built-in key.
    static ReleaseKey forProgramDirectory(const std::string &programDir);

    /// False when the key could not be read or is not an Ed25519 public key; error() says why.
    bool isValid() const { return m_error.empty(); }
    const std::string &error() const { return m_error; }
    const std::string &pem() const { return m_pem; }

    /// True when `signature` is a valid signature of `data` under the key.
    bool verify(std::string_view data, std::string_view signature) const;

private:
    std::string m_pem;
    std::string m_error;
    std::shared_ptr<EVP_PKEY> m_key;
};

/// The path `[Update] PublicKey` names in `<programDir>/kestrelpro2.conf` (the settings file's
/// INI form), or empty when the file or the key is absent.
std::string configuredKeyPath(const std::string &programDir);

} // namespace kestrel::update
