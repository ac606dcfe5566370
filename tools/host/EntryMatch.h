#pragma once
// Which entry of a list a typed text means: the entry as written, then in
// any case, then the one entry it starts, then the one entry with a word it
// starts ("keys" for "Kiln Keys"). Several candidates are named, not guessed.
#include <cstddef>
#include <string>
#include <vector>

namespace vesk::host {

struct EntryMatch {
    enum class Kind { found, several, none };
    Kind kind = Kind::none;
    std::size_t index = 0;             // found: the entry's position
    std::vector<std::string> several;  // several: the entries it could mean, in list order
};

EntryMatch matchEntry(const std::vector<std::string>& entries, const std::string& typed);

}  // namespace vesk::host
