/*
 * Checks that compareVersions gives exactly -1, 0 or 1 for pairs of version texts, malformed ones
 * included.
 */
#include <gtest/gtest.h>

#include "hub/InstalledPlugins.h"

namespace vesk {
namespace {

TEST(CompareVersions, OrdersDottedNumbers) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    // Parts compare as numbers: 10 beats 9, though "1.2.10" sorts before "1.2.9" as text. The
    // twenty-digit pair exceeds 64 bits and must tie.
    const Case cases[] = {
        {"1.2.10", "1.2.9", 1},  {"1.2.9", "1.2.10", -1}, {"1.2", "1.2.0", 0},    {"1.02", "1.2", 0},
        {"2", "1.9.9", 1},       {"1.2b", "1.2", 0},      {"", "0", 0},           {"-", "0", 0},
        {"1.-1", "1.0", -1},     {"1.2.", "1.2", 0},      {"2.0", "1.9", 1},      {"1.0.3", "1.1.0", -1},
        {" 3", "3", 0},          {"+4", "4", 0},          {"99999999999999999999", "99999999999999999998", 0},
    };
    // A failing pair is named and the rest still run.
    for (const Case& c : cases) EXPECT_EQ(compareVersions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

}  // namespace
}  // namespace vesk
