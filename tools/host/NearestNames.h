#pragma once
// What a mistyped name was probably meant to be: the names nearest to it,
// for "did you mean" in the messages, and how several names are listed.
#include <cstddef>
#include <string>
#include <vector>

namespace vesk::host {

// The candidates that `typed` starts (in any case), then those within a
// typo's reach of it (a letter left out, added, changed, or two swapped,
// each counting one; at most one for every three letters typed, and at
// least one), nearest first, each once, at most `most` of them.
std::vector<std::string> nearestNames(const std::string& typed, const std::vector<std::string>& candidates,
                                      std::size_t most = 3);

// "a", "a or b", "a, b or c"; each quoted when `quote` is set, and past
// `most` names "and N more".
std::string alternatives(const std::vector<std::string>& names, bool quote, std::size_t most = 8);

}  // namespace vesk::host
