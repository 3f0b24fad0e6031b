#pragma once

#include "update/ReleaseKey.h"
#include "update/ReleaseManifest.h"
#include "update/ReleaseVersion.h"

#include <string>
#include <string_view>

namespace kestrel::update {

/// The one check of a release, made by the download before it keeps the program and again by the
/// update program just before it renames the program into place: the manifest's signature under
/// the release key, its product and platform, a version above the running one, and the program's
/// length and SHA-256 against the manifest. Plain C++ and OpenSSL without Qt.
class ReleaseVerifier
{
public:
    /// The outcome: the manifest when everything checks, else why not.
    struct Result
    {
        bool ok = false;
        std::string error;
        ReleaseManifest manifest;
    };

    /// Checks releases signed by `key` against the version `running` now.
    ReleaseVerifier(ReleaseKey key, ReleaseVersion running);

    /// The manifest alone: its signature, product, platform, a version above the running one and
    /// a length within ReleaseManifest::ProgramSizeLimit.
    Result checkManifest(std::string_view manifest, std::string_view signature) const;
    /// checkManifest(), and the file at `programPath` is exactly the program the manifest names.
    Result checkRelease(std::string_view manifest, std::string_view signature, const std::string &programPath) const;

    /// The SHA-256 of the file at `path` in lower-case hexadecimal, if it is a regular file of
    /// exactly `length` bytes; empty otherwise.
    static std::string fileSha256(const std::string &path, std::uint64_t length);

private:
    ReleaseKey m_key;
    ReleaseVersion m_running;
};

} // namespace kestrel::update
