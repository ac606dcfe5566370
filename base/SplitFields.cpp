/*
 * Cuts a text into pieces at a separator; lines are the pieces between newlines.
 */
#include "base/SplitFields.h"

namespace vesk {

std::vector<std::string> splitFields(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        if (end == std::string::npos) {
            pieces.emplace_back(text, start);
            return pieces;
        }
        pieces.emplace_back(text, start, end - start);
        start = end + 1;
    }
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines = splitFields(text, '\n');
    // There is at least one piece, so back() is valid; an empty text ends up with no lines.
    if (lines.back().empty()) lines.pop_back();
    return lines;
}

}  // namespace vesk
