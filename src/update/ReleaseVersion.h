#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace kestrel::update {

/// A release's version as four numbers, compared as numbers (2.0.10.1 is above 2.0.3.5). Plain C++
/// without Qt: the update program uses it.
struct ReleaseVersion
{
    int major = 0;
    int minor = 0;
    int build = 0;
    int revision = 0;

    friend auto operator<=>(const ReleaseVersion &, const ReleaseVersion &) = default;

    /// "2.0.10.1": four decimal numbers separated by points (leading zeros allowed, as in the
    /// version file's "02.00.10.0001"). Nothing else, no blanks.
    static std::optional<ReleaseVersion> parse(std::string_view text);
    /// What `kestrelpro2 --version` prints: "KestrelPRO2 2.0.10(Build 1)" and a line break.
    static std::optional<ReleaseVersion> fromVersionOutput(std::string_view output);

    /// "2.0.10.1".
    std::string text() const;
};

} // namespace kestrel::update
