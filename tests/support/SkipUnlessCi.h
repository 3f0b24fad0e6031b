#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace kestrel::test {

/// CI runs as root with every tool installed: there a test that cannot set up its world (a mount,
/// a shell) has found a fault, not a limit of the machine.
inline bool underCi()
{
    const char *ci = std::getenv("CI");
    return ci && *ci && std::string_view(ci) != "0" && std::string_view(ci) != "false";
}

} // namespace kestrel::test

/// Skips the test on a developer's machine; fails it under CI.
#define KESTREL_SKIP_UNLESS_CI(message)                                                                                \
    do {                                                                                                               \
        if (::kestrel::test::underCi())                                                                                \
            FAIL() << message;                                                                                         \
        GTEST_SKIP() << message;                                                                                       \
    } while (false)
