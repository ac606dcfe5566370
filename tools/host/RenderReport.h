#pragma once
// What a render gave, as an engineer checks it: peak and RMS per channel,
// the NaN, infinite and denormal samples found (and where the first was),
// and the CPU time per block against the block's real-time length.
#include <cstdint>
#include <string>
#include <vector>

namespace vesk::host {

class RenderReport {
public:
    RenderReport(std::int32_t channels, double sampleRate, std::int32_t blockSize);

    void addBlock(const float* const* outputs, std::int32_t frames, std::int64_t start, std::int64_t cpuNanoseconds);

    std::int64_t frames() const { return frames_; }
    std::int64_t blocks() const { return static_cast<std::int64_t>(cpu_.size()); }
    double peak(std::int32_t channel) const { return channels_[static_cast<std::size_t>(channel)].peak; }
    double rms(std::int32_t channel) const;
    std::int64_t nanCount() const { return nan_; }
    std::int64_t infiniteCount() const { return infinite_; }
    std::int64_t denormalCount() const { return denormal_; }
    bool silent() const;  // every sample is zero

    // The report's lines, each within 80 columns.
    std::vector<std::string> lines() const;

private:
    struct Channel {
        double peak = 0.0;
        double squares = 0.0;
    };
    std::vector<Channel> channels_;
    double sampleRate_;
    std::int32_t blockSize_;
    std::int64_t frames_ = 0;
    std::int64_t nan_ = 0;
    std::int64_t infinite_ = 0;
    std::int64_t denormal_ = 0;
    std::string firstOdd_;  // where the first NaN, infinity or denormal was
    std::vector<std::int64_t> cpu_;
};

}  // namespace vesk::host
