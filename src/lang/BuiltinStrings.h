#pragma once

#include <vector>

namespace kestrel::lang {

struct BuiltinString
{
    int id;
    const char16_t *text;
};

/// The built-in English texts, sorted by number.
const std::vector<BuiltinString> &builtinStrings();

} // namespace kestrel::lang
