/*
 * Checks how one message is divided over the two lines of "info", each at most 31 characters long.
 * A table compares both halves for short texts and for different places of the blank; a last test
 * covers text too long for both lines.
 */
#include <gtest/gtest.h>

#include "hub/InfoSplit.h"

namespace vesk {
namespace {

std::string repeat(char c, std::size_t n) { return std::string(n, c); }

struct SplitCase {
    const char* what;
    std::string text;
    std::string first;
    std::string second;
};

TEST(InfoSplit, CutsAtTheRightPlace) {
    const std::string forty = repeat('a', 40);
    std::string spaceAt5 = repeat('b', 40);
    spaceAt5[5] = ' ';
    std::string spaceAt31 = repeat('c', 40);
    spaceAt31[31] = ' ';
    std::string spaceAt20 = repeat('d', 40);
    spaceAt20[20] = ' ';
    // A used blank belongs to neither line: with it at 20, 40 characters become 20 and 19. In a
    // hard cut nothing is lost, so 40 become 31 and 9.
    const SplitCase cases[] = {
        {"31 characters stay on one line", repeat('x', 31), repeat('x', 31), ""},
        {"no blank: hard cut after 31", forty, repeat('a', 31), repeat('a', 9)},
        {"blank before position 10: hard cut", spaceAt5, spaceAt5.substr(0, 31), spaceAt5.substr(31)},
        {"blank at 31: the blank is dropped", spaceAt31, repeat('c', 31), repeat('c', 8)},
        {"blank at 20", spaceAt20, repeat('d', 20), repeat('d', 19)},
        {"the reminder", "Back up your MPC drive, then touch I ACCEPT (step 1).", "Back up your MPC drive, then",
         "touch I ACCEPT (step 1)."},
    };
    for (const SplitCase& c : cases) {
        auto lines = splitInfoText(c.text);
        EXPECT_EQ(lines.first, c.first) << c.what;
        EXPECT_EQ(lines.second, c.second) << c.what;
    }
}

TEST(InfoSplit, LongSecondLineEndsInDots) {
    // After the first 31 letters 49 remain, so the second line keeps 28 and adds three dots.
    auto lines = splitInfoText(repeat('e', 80));
    EXPECT_EQ(lines.first, repeat('e', 31));
    EXPECT_EQ(lines.second, repeat('e', 28) + "...");
    EXPECT_EQ(lines.second.size(), 31u);
}

}  // namespace
}  // namespace vesk
