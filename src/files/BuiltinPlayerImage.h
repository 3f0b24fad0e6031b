#pragma once

#include <span>

namespace kestrel::files {

/// The head of self-playing recordings built into this program: a small Windows program that
/// shows the recording appended to it, with its own length at 0x1C. Generated at build time from
/// player-head/ (see docs/recordings.md).
std::span<const unsigned char> builtinPlayerImageBytes();

} // namespace kestrel::files
