#pragma once
// "did you mean": the known name a mistyped one most likely meant.
#include <string>
#include <vector>

namespace vesk::publish {

// The name among names closest to word: within a few edits (a letter left
// out, added, changed or two swapped; more for longer words), or the only
// name word begins. Empty when none is close.
std::string closestName(const std::string& word, const std::vector<std::string>& names);

}  // namespace vesk::publish
