// Parameter ids on the command line: index, name without blanks in any case,
// and the hub's "st" ids of its state parameters.
#include <gtest/gtest.h>

#include "tools/host/ParameterIds.h"

namespace vesk::host {
namespace {

// Looks up typed ids in a fixed list of names and checks the index found, or -1 for none, then the
// hint that tells a user what to type. The names are chosen to collide: "12" is itself a name, and
// "Statement" begins like the "State" parameters.
TEST(ParameterIds, IndexesNamesAndStateIdsFindTheirParameter) {
    const std::vector<std::string> names = {"Info",       "Plugin",       "Update All", "Plugin List", "Info 2",
                                            "State VsGf", "Low-Mid Freq", "12",         "Statement"};
    const std::vector<std::pair<std::string, std::int32_t>> cases = {
        {"0", 0},          {"8", 8},           {"9", -1},        {"007", 7},          {"info", 0},
        {"INFO", 0},       {"updateall", 2},   {"UpdateAll", 2}, {"Update All", 2},   {"pluginlist", 3},
        {"info2", 4},      {"info 2", 4},      {"stVsGf", 5},    {"stvsgf", 5},       {"statevsgf", 5},
        {"lowmidfreq", 6}, {"low-midfreq", 6}, {"statement", 8}, {"stment", -1},      {"st", -1},
        {"", -1},          {"plug", -1},       {"-1", -1},       {"99999999999", -1},
    };
    // Blanks and hyphens don't count, but a mere start such as "plug" finds nothing. "stvsgf"
    // reaches "State VsGf", while "stment" doesn't reach "Statement".
    for (const auto& c : cases) EXPECT_EQ(findParameter(names, c.first), c.second) << c.first;
}

TEST(ParameterIds, TheHintNamesTheRange) {
    EXPECT_EQ(parameterIdHint({"Cutoff", "Update All"}),
              "give an index from 0 to 1 or a name such as updateall; \"show\" lists them");
    // With no parameters there is no range to name, so the text differs.
    EXPECT_EQ(parameterIdHint({}), "the plug-in has no parameters");
}

}  // namespace
}  // namespace vesk::host
