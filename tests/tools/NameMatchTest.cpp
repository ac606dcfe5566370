// What a typed name means: a list's entry in any case or by its start, the
// nearest names for a typo, and how several are listed in a message.
#include <gtest/gtest.h>

#include "tools/host/EntryMatch.h"
#include "tools/host/NearestNames.h"

namespace vesk::host {
namespace {

struct MatchCase {
    const char* typed;
    EntryMatch::Kind kind;
    std::size_t index;                 // found
    std::vector<std::string> several;  // several
};

TEST(EntryMatch, ExactThenAnyCaseThenOneStartThenOneWordStart) {
    const std::vector<std::string> entries = {"Kiln Keys",   "Kite Pad",    "Square", "SQUARE",
                                              "Echo Loomer", "Tape Patina", "Saw"};
    using Kind = EntryMatch::Kind;
    const MatchCase cases[] = {
        {"SQUARE", Kind::found, 3, {}},  // written so: that one, though another differs only in case
        {"Square", Kind::found, 2, {}},
        {"square", Kind::found, 2, {}},  // in any case: the first
        {"kiln", Kind::found, 0, {}},
        {"KILN K", Kind::found, 0, {}},
        {"ki", Kind::several, 0, {"Kiln Keys", "Kite Pad"}},
        {"loom", Kind::found, 4, {}},  // a later word's start
        {"pa", Kind::several, 0, {"Kite Pad", "Tape Patina"}},
        {"s", Kind::several, 0, {"Square", "SQUARE", "Saw"}},  // starts come before word starts
        {"oomer", Kind::none, 0, {}},                          // inside a word is no start
        {"", Kind::none, 0, {}},
        {"Kiln Keys Two", Kind::none, 0, {}},
    };
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(c.typed);
        const EntryMatch match = matchEntry(entries, c.typed);
        EXPECT_EQ(match.kind, c.kind);
        if (c.kind == Kind::found) {
            EXPECT_EQ(match.index, c.index);
        }
        EXPECT_EQ(match.several, c.several);
    }
    EXPECT_EQ(matchEntry({}, "x").kind, EntryMatch::Kind::none);
    EXPECT_EQ(matchEntry({""}, "").kind, EntryMatch::Kind::found);  // an empty entry, written so
}

TEST(NearestNames, StartsFirstThenTyposWithinReachNearestFirst) {
    const std::vector<std::string> ids = {"info",      "plugin",    "check",  "checkinfo", "updateall",
                                          "updatehub", "uninstall", "accept", "accepted",  "stvsgf"};
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"chek", {"check"}},                  // a letter left out
        {"chekc", {"check"}},                 // two swapped
        {"CHECK", {"checkinfo"}},             // itself is no suggestion; what it starts is
        {"upd", {"updateall", "updatehub"}},  // starts, in order
        {"acept", {"accept"}},                // one edit in five letters; "accepted" is three
        {"unistal", {"uninstall"}},           // two edits in seven letters
        {"xyz", {}},                          // nothing near
        {"plg", {}},                          // two edits in three letters: out of reach
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(nearestNames(c.first, ids), c.second) << c.first;
    EXPECT_EQ(nearestNames("detunn", {"detuned", "detune"}), (std::vector<std::string>{"detune", "detuned"}));
    EXPECT_EQ(nearestNames("a", {"a1", "a2", "a3", "a4"}), (std::vector<std::string>{"a1", "a2", "a3"}));
    EXPECT_EQ(nearestNames("a", {"a1", "a1", "a2"}, 5), (std::vector<std::string>{"a1", "a2"}));
}

TEST(NearestNames, AlternativesReadAsASentence) {
    EXPECT_EQ(alternatives({"a"}, false), "a");
    EXPECT_EQ(alternatives({"a", "b"}, false), "a or b");
    EXPECT_EQ(alternatives({"a", "b", "c"}, true), "\"a\", \"b\" or \"c\"");
    EXPECT_EQ(alternatives({"a", "b", "c", "d"}, false, 2), "a, b and 2 more");
    EXPECT_EQ(alternatives({"say \"x\""}, true), "\"say \\\"x\\\"\"");
    EXPECT_EQ(alternatives({}, false), "");
}

}  // namespace
}  // namespace vesk::host
