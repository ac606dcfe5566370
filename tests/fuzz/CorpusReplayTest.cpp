// Every committed input of every fuzz target runs through that target in
// every build, sanitizer and ARM builds included: the seeds and each input
// that once broke a property stay checked. A broken property aborts.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/fuzz/FuzzTargets.h"
#include "tests/fuzz/ScratchFolder.h"

namespace vesk::fuzz {
namespace {

class CorpusReplay : public ::testing::TestWithParam<NamedTarget> {};

}  // namespace

// Test names and messages show the target by its name.
void PrintTo(const NamedTarget& target, std::ostream* out) { *out << target.name; }

namespace {

TEST_P(CorpusReplay, EveryCommittedInputKeepsItsProperties) {
    const NamedTarget target = GetParam();
    const std::string folder = std::string(VESK_FUZZ_CORPUS) + "/" + target.name;
    const std::vector<std::string> names = folderNames(folder);
    ASSERT_FALSE(names.empty()) << "no inputs in " << folder;
    for (const std::string& name : names) {
        SCOPED_TRACE(folder + "/" + name);
        const std::string bytes = readBytes(folder + "/" + name);
        // A buffer of its own, exactly as long as the input (never null).
        std::vector<std::uint8_t> input(bytes.begin(), bytes.end());
        input.reserve(1);
        EXPECT_EQ(target.run(input.data(), input.size()), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, CorpusReplay, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<NamedTarget>& named) {
                             return std::string(named.param.name);
                         });

}  // namespace
}  // namespace vesk::fuzz
