/*
 * Parses the signed manifest text line by line and names the platform this build is for. parse()
 * keeps one `seen` flag per known key, refuses at the first bad line through refused(), which
 * prefixes the error text, and skips well-formed lines with unknown keys. After the loop, each of
 * the six keys must have been seen exactly once.
 */
#include "update/ReleaseManifest.h"

#include <algorithm>

namespace kestrel::update {

namespace {

// True for an empty string, so callers that need a value check for emptiness themselves.
bool allOf(std::string_view s, bool (*ok)(char))
{
    return std::all_of(s.begin(), s.end(), ok);
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isLowerHex(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f');
}

// Letters, digits, '_', '-' and '.': the characters allowed in keys, product and platform.
bool isNameChar(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-' || c == '.';
}

/// "YYYY-MM-DDTHH:MM:SSZ".
bool isUtcTime(std::string_view s)
{
    // 'd' marks a digit position; every other character must match exactly. "2026-12-13T23:30:00Z"
    // passes, and since only the shape is checked, month 13 would too.
    constexpr std::string_view pattern = "dddd-dd-ddTdd:dd:ddZ";
    if (s.size() != pattern.size())
        return false;
    for (size_t i = 0; i < s.size(); ++i) {
        if (pattern[i] == 'd' ? !isDigit(s[i]) : s[i] != pattern[i])
            return false;
    }
    return true;
}

// `error` may be null, in which case only the empty result is returned.
std::optional<ReleaseManifest> refused(std::string *error, std::string why)
{
    if (error)
        *error = "the release manifest is not valid: " + why;
    return std::nullopt;
}

} // namespace

std::optional<ReleaseManifest> ReleaseManifest::parse(std::string_view text, std::string *error)
{
    // Checked before any parsing, so a longer text is never scanned.
    if (text.size() > SizeLimit)
        return refused(error, "it is too long");
    ReleaseManifest m;
    enum Key { ProductKey, PlatformKey, VersionKey, LengthKey, Sha256Key, DateKey, KeyCount };
    constexpr std::string_view names[KeyCount] = { "product", "platform", "version", "length", "sha256", "date" };
    bool seen[KeyCount] = {};
    while (!text.empty()) {
        const size_t end = text.find('\n');
        // Every line, the last included, must end in '\n'.
        if (end == std::string_view::npos)
            return refused(error, "its last line has no line break");
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        const size_t equals = line.find('=');
        // The key must be non-empty and made of name characters: "=x" is refused; the value may
        // contain '=' because the line is split at the first one.
        if (equals == std::string_view::npos || equals == 0 || !allOf(line.substr(0, equals), isNameChar))
            return refused(error, "a line is not key=value");
        const std::string_view name = line.substr(0, equals);
        const std::string_view value = line.substr(equals + 1);
        const auto *known = std::find(std::begin(names), std::end(names), name);
        // Unknown keys are skipped, but their lines must still be key=value.
        if (known == std::end(names))
            continue;
        const auto key = static_cast<Key>(known - std::begin(names));
        // A key given twice is refused even when both values agree.
        if (seen[key])
            return refused(error, std::string(name) + " appears twice");
        seen[key] = true;
        switch (key) {
        case ProductKey:
        case PlatformKey:
            if (value.empty() || !allOf(value, isNameChar))
                return refused(error, std::string(name) + " is not a name");
            (key == ProductKey ? m.product : m.platform) = std::string(value);
            break;
        case VersionKey:
            if (const std::optional<ReleaseVersion> v = ReleaseVersion::parse(value))
                m.version = *v;
            else
                return refused(error, "version is not four numbers");
            break;
        case LengthKey:
            // At most 12 digits, so stoull cannot overflow; the size bound itself is checked by
            // ReleaseVerifier.
            if (value.empty() || value.size() > 12 || !allOf(value, isDigit))
                return refused(error, "length is not a number");
            m.length = std::stoull(std::string(value));
            break;
        case Sha256Key:
            // Upper-case digits are refused, matching the lower-case form fileSha256 produces.
            if (value.size() != 64 || !allOf(value, isLowerHex))
                return refused(error, "sha256 is not 64 lower-case hexadecimal digits");
            m.sha256 = std::string(value);
            break;
        case DateKey:
            if (!isUtcTime(value))
                return refused(error, "date is not a UTC time");
            m.date = std::string(value);
            break;
        // Never produced by the lookup; listed so that the switch covers the enum.
        case KeyCount:
            break;
        }
    }
    // The first missing key in `names` order is the one reported.
    for (int k = 0; k < KeyCount; ++k) {
        if (!seen[k])
            return refused(error, std::string(names[k]) + " is missing");
    }
    return m;
}

// Chosen at compile time from the compiler's predefined architecture macros.
std::string_view ReleaseManifest::thisPlatform()
{
#if defined(__x86_64__)
    return "linux-x86_64";
#elif defined(__aarch64__)
    return "linux-aarch64";
#elif defined(__i386__)
    return "linux-i386";
#elif defined(__arm__)
    return "linux-arm";
#elif defined(__riscv) && __riscv_xlen == 64
    return "linux-riscv64";
#else
    return "linux-unknown";
#endif
}

} // namespace kestrel::update
