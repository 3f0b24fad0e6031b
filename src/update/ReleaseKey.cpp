/*
 * Loads an Ed25519 public key and checks raw signatures with OpenSSL. builtIn, fromFile and
 * forProgramDirectory all end in fromPem, which keeps the PEM text and a shared EVP_PKEY, or an
 * error message in place of the key. verify() is false whenever no key was loaded.
 * configuredKeyPath scans the INI-form settings file for the key file's path; an empty path means
 * the built-in key.
 */
#include "update/ReleaseKey.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <fstream>

namespace kestrel::update {

namespace {

// The public half of the product's release key. Its private half signs releases and is never
// part of the source tree.
constexpr char BuiltInKey[] = "-----BEGIN PUBLIC KEY-----\n"
                              "MCowBQYDK2VwAyEAFqzD3PQIc9nsE+gkTg0HZcKpv/dt/lU17Ihad+DgUE0=\n"
                              "-----END PUBLIC KEY-----\n";

// Ed25519 signatures are 64 bytes; any other size is refused before OpenSSL sees it.
constexpr size_t SignatureSize = 64;
/// More than any PEM public key or settings file needs.
constexpr std::streamsize FileReadLimit = 64 * 1024;

// Deleters that let unique_ptr free OpenSSL objects on every return path.
struct BioFree
{
    void operator()(BIO *b) const { BIO_free(b); }
};
struct MdCtxFree
{
    void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};

// Reads at most FileReadLimit bytes; a shorter file ends at eof, which is not an error, while only
// a stream failure (bad) fails.
bool readFile(const std::string &path, std::string &text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    text.resize(static_cast<size_t>(FileReadLimit));
    in.read(text.data(), FileReadLimit);
    text.resize(static_cast<size_t>(in.gcount()));
    return !in.bad();
}

// Strips spaces and tabs at both ends and a trailing '\r', so that settings files with CRLF line
// ends parse too.
std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

} // namespace

ReleaseKey ReleaseKey::builtIn()
{
    return fromPem(BuiltInKey);
}

ReleaseKey ReleaseKey::fromPem(std::string pem)
{
    ReleaseKey k;
    k.m_pem = std::move(pem);
    // The memory BIO reads k.m_pem in place.
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(k.m_pem.data(), static_cast<int>(k.m_pem.size())));
    if (bio)
        k.m_key.reset(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    // With m_error set, isValid() is false; a key of another type is dropped, so verify() refuses
    // everything.
    if (!k.m_key) {
        k.m_error = "the update key is not a PEM public key";
    } else if (EVP_PKEY_get_id(k.m_key.get()) != EVP_PKEY_ED25519) {
        k.m_key.reset();
        k.m_error = "the update key is not an Ed25519 key";
    }
    return k;
}

ReleaseKey ReleaseKey::fromFile(const std::string &path)
{
    // An empty path is what configuredKeyPath returns when nothing is configured, so an
    // unconfigured install trusts the built-in key.
    if (path.empty())
        return builtIn();
    std::string pem;
    if (!readFile(path, pem)) {
        ReleaseKey k;
        k.m_error = "cannot read the update key " + path;
        return k;
    }
    return fromPem(std::move(pem));
}

ReleaseKey ReleaseKey::forProgramDirectory(const std::string &programDir)
{
    return fromFile(configuredKeyPath(programDir));
}

bool ReleaseKey::verify(std::string_view data, std::string_view signature) const
{
    if (!m_key || signature.size() != SignatureSize)
        return false;
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, m_key.get()) != 1)
        return false;
    // Ed25519 signs the message itself, in one piece: no streaming.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(signature.data()), signature.size(),
               reinterpret_cast<const unsigned char *>(data.data()), data.size())
        == 1;
}

std::string configuredKeyPath(const std::string &programDir)
{
    std::string text;
    // A missing or unreadable settings file gives an empty path, which means the built-in key.
    if (!readFile(programDir + "/kestrelpro2.conf", text))
        return {};
    // The settings file is written by hand or by QSettings: "[Update]" and "PublicKey=<path>",
    // the value possibly in double quotes.
    std::string_view rest = text;
    bool inUpdate = false;
    std::string path;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        const std::string_view line = trimmed(rest.substr(0, end));
        // A last line without a line break is consumed whole.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        // A section header turns the matching on for [Update] only and off for any other section.
        if (line.starts_with('[')) {
            inUpdate = line == "[Update]";
            continue;
        }
        const size_t equals = line.find('=');
        // Only "PublicKey" inside [Update] counts; later lines overwrite earlier ones, so the last
        // wins.
        if (!inUpdate || equals == std::string_view::npos || trimmed(line.substr(0, equals)) != "PublicKey")
            continue;
        std::string_view value = trimmed(line.substr(equals + 1));
        // `PublicKey = "/etc/k.pem"` gives /etc/k.pem; a lone quote is kept.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        path = std::string(value);
    }
    return path;
}

} // namespace kestrel::update
