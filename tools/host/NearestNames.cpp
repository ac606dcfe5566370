/*
 * Suggests names for a mistyped one and words lists of names for messages. nearestNames compares
 * without regard to case, ranks candidates by their edit distance and returns them in their own
 * spelling; alternatives joins such a list into text.
 */
#include "tools/host/NearestNames.h"

#include <algorithm>
#include <cctype>

#include "tools/host/CommandText.h"

namespace vesk::host {

namespace {

// Edits from a to b: insertions, deletions, changes and swaps of two
// neighbours, each one.
std::size_t typoDistance(const std::string& a, const std::string& b) {
    // d[i][j] is the cost of turning the first i letters of a into the first j of b, so the first
    // row and column are pure insertions and deletions.
    const std::size_t n = a.size();
    const std::size_t m = b.size();
    std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1, 0));
    for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= n; ++i) {
        for (std::size_t j = 1; j <= m; ++j) {
            const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            // Two swapped neighbours cost one edit instead of two changes: "gian" is 1 away from
            // "gain".
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[n][m];
}

}  // namespace

std::vector<std::string> nearestNames(const std::string& typed, const std::vector<std::string>& candidates,
                                      std::size_t most) {
    const std::string wanted = lowerCase(typed);
    if (wanted.empty() || most == 0) return {};
    // Four letters typed allow 1 edit, six allow 2, nine allow 3.
    const std::size_t reach = std::max<std::size_t>(1, wanted.size() / 3);
    struct Near {
        std::size_t distance;
        std::size_t order;
    };
    std::vector<Near> near;
    for (std::size_t k = 0; k < candidates.size(); ++k) {
        const std::string name = lowerCase(candidates[k]);
        // A name that differs at most in case is no correction, so it is not suggested.
        if (name == wanted) continue;
        // Starting the name counts as nearest of all.
        if (name.compare(0, wanted.size(), wanted) == 0) {
            near.push_back({0, k});
            continue;
        }
        const std::size_t distance = typoDistance(wanted, name);
        if (distance <= reach) near.push_back({distance, k});
    }
    // Stable, so names at the same distance stay in the order of the candidates.
    std::stable_sort(near.begin(), near.end(), [](const Near& a, const Near& b) { return a.distance < b.distance; });
    std::vector<std::string> found;
    for (const Near& n : near) {
        const std::string& name = candidates[n.order];
        // Compares the original spelling, so two candidates that differ only in case may both
        // appear.
        if (std::find(found.begin(), found.end(), name) != found.end()) continue;
        found.push_back(name);
        if (found.size() == most) break;
    }
    return found;
}

std::string alternatives(const std::vector<std::string>& names, bool quote, std::size_t most) {
    // At least one name is shown even when `most` is 0; an empty list gives an empty text.
    const std::size_t shown = std::min(names.size(), std::max<std::size_t>(1, most));
    std::string text;
    for (std::size_t k = 0; k < shown; ++k) {
        // "or" joins the last name only when none are left out. Ten names with `most` at 8 give
        // eight joined by commas, then "and 2 more".
        if (k > 0) text += (k + 1 == shown && shown == names.size()) ? " or " : ", ";
        text += quote ? quoted(names[k]) : names[k];
    }
    if (shown < names.size()) text += " and " + std::to_string(names.size() - shown) + " more";
    return text;
}

}  // namespace vesk::host
