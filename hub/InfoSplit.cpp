/*
 * Cuts an over-long message at a blank, or mid-word when none is suitable.
 */
#include "hub/InfoSplit.h"

namespace vesk {

std::pair<std::string, std::string> splitInfoText(const std::string& text) {
    if (text.size() <= kDisplayTextLength) return {text, ""};
    std::size_t cut = kDisplayTextLength;
    // Starts at index 31, so a blank there still leaves a full 31-character first line.
    for (std::size_t s = kDisplayTextLength + 1; s-- > 0;) {
        if (text[s] == ' ') {
            if (s >= 10) cut = s;
            break;
        }
    }
    std::string first = text.substr(0, cut);
    std::string second = text.substr(text[cut] == ' ' ? cut + 1 : cut);
    if (second.size() >= 32) second = second.substr(0, 28) + "...";
    return {first, second};
}

}  // namespace vesk
