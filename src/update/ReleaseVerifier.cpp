/*
 * Decides whether a signed release may replace the running version. checkManifest verifies the
 * signature before it parses anything, then requires this product and platform, a strictly newer
 * version and a length within bounds. checkRelease adds the SHA-256 of the program file on disk,
 * compared with the manifest's digest. Each refusal comes back as a Result carrying only its
 * reason.
 */
#include "update/ReleaseVerifier.h"

#include <openssl/evp.h>

#include <cerrno>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrel::update {

namespace {

struct MdCtxFree
{
    void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};

// A Result carrying only the reason for refusing.
ReleaseVerifier::Result refused(std::string why)
{
    ReleaseVerifier::Result r;
    r.error = std::move(why);
    return r;
}

} // namespace

ReleaseVerifier::ReleaseVerifier(ReleaseKey key, ReleaseVersion running)
    : m_key(std::move(key))
    , m_running(running)
{
}

ReleaseVerifier::Result ReleaseVerifier::checkManifest(std::string_view manifest, std::string_view signature) const
{
    // An unreadable or wrong key refuses every release, with the key's own error as the reason.
    if (!m_key.isValid())
        return refused(m_key.error());
    // Nothing in the manifest is looked at before its signature checks.
    if (!m_key.verify(manifest, signature))
        return refused("the release manifest's signature does not check");
    Result r;
    std::string error;
    const std::optional<ReleaseManifest> parsed = ReleaseManifest::parse(manifest, &error);
    if (!parsed)
        return refused(error);
    r.manifest = *parsed;
    if (r.manifest.product != ReleaseManifest::Product)
        return refused("the release is for another product: " + r.manifest.product);
    if (r.manifest.platform != ReleaseManifest::thisPlatform())
        return refused("the release is for another platform: " + r.manifest.platform);
    // An older or the same signed release is never installed again: no way back to a build with
    // a known fault.
    if (!(r.manifest.version > m_running))
        return refused(
            "the release " + r.manifest.version.text() + " is not newer than the running " + m_running.text());
    // A length of zero or above ProgramSizeLimit (1 << 30 bytes) is refused.
    if (r.manifest.length == 0 || r.manifest.length > ReleaseManifest::ProgramSizeLimit)
        return refused("the release's length " + std::to_string(r.manifest.length) + " is out of bounds");
    r.ok = true;
    return r;
}

ReleaseVerifier::Result ReleaseVerifier::checkRelease(
    std::string_view manifest, std::string_view signature, const std::string &programPath) const
{
    Result r = checkManifest(manifest, signature);
    if (!r.ok)
        return r;
    // fileSha256 gives an empty string on any failure, and that never equals a parsed sha256,
    // which is always 64 digits.
    if (fileSha256(programPath, r.manifest.length) != r.manifest.sha256)
        return refused("the program is not the one the release manifest names (length or SHA-256)");
    return r;
}

std::string ReleaseVerifier::fileSha256(const std::string &path, std::uint64_t length)
{
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return {};
    struct stat st
    {
    };
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // fstat on the same descriptor: the file must be regular and exactly `length` bytes long
    // before any hashing starts.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) == length && ctx
        && EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) == 1;
    // What is hashed is what is read through this descriptor, to its end: the length is counted,
    // not taken from the file's size alone.
    std::uint64_t read = 0;
    std::vector<unsigned char> buffer(1 << 16);
    while (ok) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        read += static_cast<std::uint64_t>(n);
        // Reading past `length` stops the hash, catching a file that grew after the fstat.
        ok = read <= length && EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<size_t>(n)) == 1;
    }
    ::close(fd);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // read != length catches a file that shrank after the fstat.
    if (!ok || read != length || EVP_DigestFinal_ex(ctx.get(), digest, &size) != 1)
        return {};
    // Each byte becomes two lower-case digits, the form the manifest uses: 0x3f gives "3f".
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < size; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0xF];
    }
    return text;
}

} // namespace kestrel::update
