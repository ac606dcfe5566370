#pragma once
// Two renders of the same input compared sample by sample: the largest
// difference and where it was, and how many samples differ by more than the
// tolerance. NaN matches only NaN, an infinity only the same infinity.
#include <cstdint>
#include <string>

namespace vesk::host {

class SampleComparison {
public:
    explicit SampleComparison(double tolerance) : tolerance_(tolerance) {}

    void addBlock(const float* const* ours, const float* const* theirs, std::int32_t channels, std::int32_t frames,
                  std::int64_t start);

    double tolerance() const { return tolerance_; }
    double largest() const { return largest_; }                      // infinite where only one side is a number
    std::int32_t largestChannel() const { return largestChannel_; }  // from 0
    std::int64_t largestFrame() const { return largestFrame_; }
    std::int64_t overTolerance() const { return over_; }
    std::int64_t samples() const { return samples_; }
    bool matches() const { return over_ == 0; }

private:
    double tolerance_;
    double largest_ = 0.0;
    std::int32_t largestChannel_ = 0;
    std::int64_t largestFrame_ = 0;
    std::int64_t over_ = 0;
    std::int64_t samples_ = 0;
};

}  // namespace vesk::host
