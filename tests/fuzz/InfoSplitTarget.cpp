// splitInfoText on any text: both lines fit the display, the first line is
// the text's beginning, and nothing between them is lost except the blank
// at the cut and the end of an overlong second line.
#include <string>

#include "hub/InfoSplit.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzTargets.h"

namespace vesk::fuzz {

int infoSplitTarget(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto [first, second] = splitInfoText(text);
    FUZZ_CHECK(first.size() <= 31 && second.size() <= 31);
    if (text.size() <= 31) {
        FUZZ_CHECK(first == text && second.empty());
        return 0;
    }
    // The cut is the last blank at 31 or before, when it lies at 10 or after.
    const std::size_t cut = first.size();
    FUZZ_CHECK(cut == 31 || (cut >= 10 && text[cut] == ' '));
    for (std::size_t i = cut + 1; i <= 31; ++i) FUZZ_CHECK(text[i] != ' ');
    if (text[cut] != ' ')
        for (std::size_t i = 10; i < cut; ++i) FUZZ_CHECK(text[i] != ' ');
    FUZZ_CHECK(text.compare(0, first.size(), first) == 0);
    std::string rest = text.substr(first.size());
    if (rest[0] == ' ') rest.erase(0, 1);
    if (rest.size() <= 31)
        FUZZ_CHECK(second == rest);
    else
        FUZZ_CHECK(second == rest.substr(0, 28) + "...");
    return 0;
}

}  // namespace vesk::fuzz
