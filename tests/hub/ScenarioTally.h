#pragma once
// The count of one reliability scenario: how many cases were tried, how many
// came through whole, and how many bytes of the user's files were lost. It
// prints one machine-readable line when it goes (also when a test stops
// early), which scripts/reliability-report collects:
//   RELIABILITY scenario=<name> tried=<n> survived=<n> lost=<bytes>
#include <cstdint>
#include <cstdio>
#include <string>

namespace vesk::test {

class ScenarioTally {
public:
    explicit ScenarioTally(std::string name) : name_(std::move(name)) {}
    ~ScenarioTally() {
        std::printf("RELIABILITY scenario=%s tried=%d survived=%d lost=%llu\n", name_.c_str(), tried_, survived_,
                    static_cast<unsigned long long>(lost_));
        std::fflush(stdout);
    }
    ScenarioTally(const ScenarioTally&) = delete;
    ScenarioTally& operator=(const ScenarioTally&) = delete;

    // One case: whether everything held, and the bytes of user files lost in it.
    void record(bool survived, std::uint64_t lostBytes = 0) {
        ++tried_;
        survived_ += survived && lostBytes == 0 ? 1 : 0;
        lost_ += lostBytes;
    }
    int tried() const { return tried_; }
    int survived() const { return survived_; }

private:
    std::string name_;
    int tried_ = 0;
    int survived_ = 0;
    std::uint64_t lost_ = 0;
};

}  // namespace vesk::test
