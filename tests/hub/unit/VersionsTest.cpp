/*
 * Runs compareVersions over a table of version pairs, which pins that the pieces between dots
 * compare as signed numbers from the left, so 1.2.10 comes after 1.2.9 although plain text order
 * says otherwise.
 */
#include <gtest/gtest.h>

#include "hub/InstalledPlugins.h"

namespace vesk {
namespace {

TEST(CompareVersions, OrdersDottedNumbers) {
    struct Case {
        const char* a;
        const char* b;
        // Compared for equality, so the result must be exactly -1, 0 or 1, not just have the right
        // sign.
        int expected;
    };
    // A missing or unreadable piece counts as 0, and letters after the digits are ignored.
    const Case cases[] = {
        {"1.2.10", "1.2.9", 1},
        {"1.2.9", "1.2.10", -1},
        {"1.2", "1.2.0", 0},
        {"1.02", "1.2", 0},
        {"2", "1.9.9", 1},
        {"1.2b", "1.2", 0},
        {"", "0", 0},
        {"-", "0", 0},
        {"1.-1", "1.0", -1},
        {"1.2.", "1.2", 0},
        {"2.0", "1.9", 1},
        {"1.0.3", "1.1.0", -1},
        {" 3", "3", 0},
        {"+4", "4", 0},
        {"99999999999999999999", "99999999999999999998", 0},
        // Pieces beyond 32 bits read the same on 32- and 64-bit builds; only
        // beyond 64 bits do they saturate.
        {"2147483648", "2147483647", 1},
        {"1.4294967296", "1.4294967295", 1},
        {"4294967296", "0", 1},
        {"-2147483649", "-2147483648", -1},
        {"2026.3000000000", "2026.2999999999", 1},
        {"9223372036854775807", "9223372036854775806", 1},
        {"9223372036854775808", "9223372036854775807", 0},
        {"-9223372036854775809", "-9223372036854775808", 0},
    };
    // EXPECT lets the remaining pairs run after a mismatch.
    for (const Case& c : cases) EXPECT_EQ(compareVersions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

}  // namespace
}  // namespace vesk
