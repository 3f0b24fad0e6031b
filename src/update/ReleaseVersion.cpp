/*
 * Parses a release version from two text forms, the dotted four-number text and the one-line
 * output of the main program's version option, and writes a version back as dotted text. Both
 * parsers consume a string_view from the front with the same two helpers, so any text left after
 * the last expected piece rejects the input.
 */
#include "update/ReleaseVersion.h"

namespace kestrel::update {

namespace {

/// Reads a decimal number of 1 to 9 digits at the front of `text` and removes it.
std::optional<int> takeNumber(std::string_view &text)
{
    size_t digits = 0;
    int value = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        // The count is checked before the digit is added: a tenth digit returns nothing, so the
        // value stays at most 999,999,999 and cannot overflow int; "0001" gives 1.
        if (++digits > 9)
            return std::nullopt;
        value = value * 10 + (text[digits - 1] - '0');
    }
    if (digits == 0)
        return std::nullopt;
    text.remove_prefix(digits);
    return value;
}

bool take(std::string_view &text, std::string_view expected)
{
    if (!text.starts_with(expected))
        return false;
    text.remove_prefix(expected.size());
    return true;
}

} // namespace

std::optional<ReleaseVersion> ReleaseVersion::parse(std::string_view text)
{
    ReleaseVersion v;
    int *parts[] = { &v.major, &v.minor, &v.build, &v.revision };
    for (size_t i = 0; i < 4; ++i) {
        if (i > 0 && !take(text, "."))
            return std::nullopt;
        const std::optional<int> n = takeNumber(text);
        if (!n)
            return std::nullopt;
        *parts[i] = *n;
    }
    if (!text.empty())
        return std::nullopt;
    return v;
}

std::optional<ReleaseVersion> ReleaseVersion::fromVersionOutput(std::string_view output)
{
    if (!take(output, "KestrelPRO2 "))
        return std::nullopt;
    ReleaseVersion v;
    std::optional<int> n;
    if (!(n = takeNumber(output)))
        return std::nullopt;
    v.major = *n;
    if (!take(output, ".") || !(n = takeNumber(output)))
        return std::nullopt;
    v.minor = *n;
    if (!take(output, ".") || !(n = takeNumber(output)))
        return std::nullopt;
    v.build = *n;
    // The revision comes from the build number in parentheses, so "KestrelPRO2 2.0.10(Build 1)"
    // reads as 2.0.10.1.
    if (!take(output, "(Build ") || !(n = takeNumber(output)) || !take(output, ")"))
        return std::nullopt;
    v.revision = *n;
    // One line: the line break, and nothing after it.
    if (output != "\n" && output != "\r\n" && !output.empty())
        return std::nullopt;
    return v;
}

std::string ReleaseVersion::text() const
{
    return std::to_string(major) + '.' + std::to_string(minor) + '.' + std::to_string(build) + '.'
        + std::to_string(revision);
}

} // namespace kestrel::update
