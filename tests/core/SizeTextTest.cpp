/*
 * Table test for sizeText that pairs byte counts around each unit boundary with exact padded text.
 * Units step at 1024, 1024000 and 1024000000 bytes, and only gigabytes show three decimals.
 */
#include "core/SizeText.h"

#include <gtest/gtest.h>

namespace kestrel::core {
namespace {

TEST(SizeText, UsesTheProgramsUnitsAndBoundaries)
{
    const struct {
        std::int64_t bytes;
        const char *text;
    } cases[] = {
        {0, "   0  B"},
        {1023, "1023  B"},
        {1024, "   1 KB"},
        {1023999, " 999 KB"},
        {1024000, "   1 MB"},
        {1023999999, " 999 MB"},
        {1024000000, "1.000 GB"},
        {5LL * 1024000000 + 512000000, "5.500 GB"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sizeText(c.bytes).toStdString(), c.text) << c.bytes;
}

} // namespace
} // namespace kestrel::core
