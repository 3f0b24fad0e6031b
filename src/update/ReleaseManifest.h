#pragma once

#include "update/ReleaseVersion.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrel::update {

/// What a release says about itself, signed by the release key: which product and platform the
/// program is for, its version, its length and SHA-256, and when it was signed. The update server
/// serves it as /kestrel2/v1/manifest.txt with its signature beside it; docs/update.md has the
/// format. Plain C++ without Qt: the update program reads it too.
struct ReleaseManifest
{
    /// The only product a manifest may name.
    static constexpr std::string_view Product = "KestrelPRO2";
    /// The largest manifest read, and the largest program accepted.
    static constexpr std::size_t SizeLimit = 4096;
    static constexpr std::uint64_t ProgramSizeLimit = std::uint64_t(1) << 30;
    /// The names of the manifest and its signature, on the server and in the Update directory.
    static constexpr const char *FileName = "manifest.txt";
    static constexpr const char *SignatureFileName = "manifest.txt.sig";

    std::string product;
    std::string platform;
    ReleaseVersion version;
    std::uint64_t length = 0;
    std::string sha256; ///< 64 lower-case hexadecimal digits
    std::string date; ///< when it was signed, UTC: "2026-12-13T23:30:00Z"

    /// The manifest in `text`, or nothing (and `error` set) when it is not one: every line
    /// "key=value", each of the six keys exactly once, each value in its form. Lines with other
    /// keys are left for later releases.
    static std::optional<ReleaseManifest> parse(std::string_view text, std::string *error = nullptr);

    /// The platform this program is built for, as a manifest names it: "linux-x86_64".
    static std::string_view thisPlatform();
};

} // namespace kestrel::update
