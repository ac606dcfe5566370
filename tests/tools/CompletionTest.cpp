// What Tab completes where: the command, a parameter after the commands that
// take one, and a value from the list's entries after `set ID` and `select`,
// the entries asked for only then.
#include <gtest/gtest.h>

#include "tools/host/Completion.h"

namespace vesk::host {
namespace {

struct CompletionCase {
    const char* before;
    std::size_t replaced;
    std::vector<std::string> candidates;
    bool value;
};

TEST(Completion, CommandsParametersAndListEntriesEachInTheirPlace) {
    std::vector<std::string> asked;
    CompletionSources sources;
    sources.commands = {"show", "set", "select", "sleep", "press", "wait"};
    sources.parameterCommands = {"show", "set", "press", "wait"};
    sources.parameters = {"shape", "detune", "plugin", "pluginlist"};
    sources.values = [&](const std::string& command, const std::string& id) {
        asked.push_back(command + " " + id);
        if (command == "select") return std::vector<std::string>{"Kiln Keys", "Kite Pad", "Bassalt"};
        if (id == "shape") return std::vector<std::string>{"Sine", "Square", "Saw"};
        return std::vector<std::string>{};
    };
    const CompletionCase cases[] = {
        {"s", 1, {"show", "set", "select", "sleep"}, false},
        {"  sel", 3, {"select"}, false},
        {"show ", 0, {"shape", "detune", "plugin", "pluginlist"}, false},
        {"set plu", 3, {"plugin", "pluginlist"}, false},
        {"set shape sq", 2, {"Square"}, true},
        {"set shape S", 1, {"Sine", "Square", "Saw"}, true},
        {"set  shape  ", 0, {"Sine", "Square", "Saw"}, true},
        {"select ki", 2, {"Kiln Keys", "Kite Pad"}, true},
        {"select kiln k", 6, {"Kiln Keys"}, true},  // a value holds blanks
        {"select x", 1, {}, true},
        {"set detune 1", 1, {}, true},
        {"press shape x", 0, {}, false},  // press takes no value
        {"sleep 1", 0, {}, false},
        {"wait shape S", 0, {}, false},
    };
    for (const CompletionCase& c : cases) {
        SCOPED_TRACE(c.before);
        const Completion completion = completeLine(c.before, sources);
        EXPECT_EQ(completion.candidates, c.candidates);
        if (!c.candidates.empty()) {
            EXPECT_EQ(completion.replaced, c.replaced);
        }
        EXPECT_EQ(completion.value, c.value);
    }
    // The entries were asked for only where a value was completed.
    EXPECT_EQ(asked, (std::vector<std::string>{"set shape", "set shape", "set shape", "select ", "select ", "select ",
                                               "set detune"}));
}

TEST(Completion, SharedStartIsExact) {
    EXPECT_EQ(sharedStart({"Square", "Squelch"}), "Squ");
    EXPECT_EQ(sharedStart({"Saw", "saw"}), "");
    EXPECT_EQ(sharedStart({}), "");
    EXPECT_EQ(completionsOf("SQ", {"Square", "Sine", "sq"}), (std::vector<std::string>{"Square", "sq"}));
}

}  // namespace
}  // namespace vesk::host
