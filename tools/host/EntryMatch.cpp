/*
 * Resolves typed text to an entry by passes that go from strict to loose; a later pass runs only
 * when those before it matched nothing. The two whole-text passes stop at their first hit. The two
 * prefix passes gather their hits through `single`, which turns one hit into an index and more
 * into a list of names.
 */
#include "tools/host/EntryMatch.h"

#include <cctype>

#include "tools/host/CommandText.h"

namespace vesk::host {

namespace {

// The length is tested first because substr throws when the position lies past the end.
bool startsIgnoringCase(const std::string& text, std::size_t at, const std::string& start) {
    return text.size() >= at + start.size() && sameIgnoringCase(text.substr(at, start.size()), start);
}

bool startsAWord(const std::string& entry, const std::string& typed) {
    // Starts at 1, since the beginning of the entry was already tried by the prefix pass.
    for (std::size_t at = 1; at < entry.size(); ++at) {
        // A word starts where a letter or digit follows something else: "E-Piano 2" has such
        // starts at 2 and 8. The casts are needed because isalnum is undefined for negative char
        // values.
        const bool wordStart = !std::isalnum(static_cast<unsigned char>(entry[at - 1])) &&
                               std::isalnum(static_cast<unsigned char>(entry[at]));
        if (wordStart && startsIgnoringCase(entry, at, typed)) return true;
    }
    return false;
}

}  // namespace

EntryMatch matchEntry(const std::vector<std::string>& entries, const std::string& typed) {
    EntryMatch match;
    // Returns true for several hits as well as for one, so the caller stops in both cases. False
    // leaves the match untouched.
    const auto single = [&](const auto& fits) {
        std::vector<std::size_t> found;
        for (std::size_t k = 0; k < entries.size(); ++k)
            if (fits(entries[k])) found.push_back(k);
        if (found.empty()) return false;
        if (found.size() == 1) {
            match.kind = EntryMatch::Kind::found;
            match.index = found[0];
            return true;
        }
        match.kind = EntryMatch::Kind::several;
        for (const std::size_t k : found) match.several.push_back(entries[k]);
        return true;
    };
    // Two entries may differ only in case: the one written so comes first.
    for (std::size_t k = 0; k < entries.size(); ++k)
        if (entries[k] == typed) {
            match.kind = EntryMatch::Kind::found;
            match.index = k;
            return match;
        }
    // Empty text can mean an entry that is itself empty, found above; as a prefix it would fit the
    // whole list.
    if (typed.empty()) return match;
    // With "Pad" and "PAD" in the list, "pad" takes the first of them and is not reported as
    // ambiguous.
    for (std::size_t k = 0; k < entries.size(); ++k)
        if (sameIgnoringCase(entries[k], typed)) {
            match.kind = EntryMatch::Kind::found;
            match.index = k;
            return match;
        }
    if (single([&](const std::string& entry) { return startsIgnoringCase(entry, 0, typed); })) return match;
    // The result is not needed: without a hit the kind is still none.
    single([&](const std::string& entry) { return startsAWord(entry, typed); });
    return match;
}

}  // namespace vesk::host
