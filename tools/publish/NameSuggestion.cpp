/*
 * Compares a typed word with known names in lower case and hands back at most one of them, spelt
 * as in the list. closestName measures every name with editDistance; a name within the allowed
 * distance wins over one that the word merely begins.
 */
#include "tools/publish/NameSuggestion.h"

#include <algorithm>
#include <cctype>

namespace vesk::publish {

namespace {

std::string lowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Edits between a and b: insertions, deletions, changes and swaps of two
// neighbouring letters (the optimal string alignment distance).
std::size_t editDistance(const std::string& a, const std::string& b) {
    // d[i][j] is the distance between the first i letters of a and the first j of b; row and
    // column 0 stand for the empty beginning.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

}  // namespace

std::string closestName(const std::string& word, const std::vector<std::string>& names) {
    const std::string typed = lowerCase(word);
    if (typed.empty()) return "";
    // One edit per three letters, but at least one: "pakc" has 4 letters, so 1 edit is allowed,
    // and the swap that gives "pack" costs 1.
    const std::size_t allowed = std::max<std::size_t>(1, typed.size() / 3);
    std::string best;
    std::size_t bestDistance = allowed + 1;
    std::vector<std::string> beginning;
    for (const std::string& name : names) {
        const std::string known = lowerCase(name);
        if (known.compare(0, typed.size(), typed) == 0) beginning.push_back(name);
        const std::size_t distance = editDistance(typed, known);
        // Strictly less, so the earlier of two equally close names is kept.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = name;
        }
    }
    if (!best.empty()) return best;
    // With two or more names beginning this way the word is ambiguous, so none is offered.
    return beginning.size() == 1 ? beginning.front() : std::string();
}

}  // namespace vesk::publish
