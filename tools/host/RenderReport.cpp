/*
 * Gathers the figures of one render and turns them into printable lines. Each addBlock call folds
 * its samples into running peaks, sums of squares and counts of odd values, and stores the block's
 * CPU time; no samples are kept. The rms, silent and lines methods derive their results from these
 * totals, so they can be asked at any point and cover the blocks added so far.
 */
#include "tools/host/RenderReport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vesk::host {

namespace {

// Full scale 1.0 gives 0.00 dBFS and 0.5 gives -6.02 dBFS. Zero is answered first because its
// logarithm would be minus infinity.
std::string level(double value) {
    if (value <= 0.0) return "silent";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f dBFS", 20.0 * std::log10(value));
    return text;
}

std::string microseconds(double nanoseconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f us", nanoseconds / 1000.0);
    return text;
}

std::string percent(double part, double whole) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f %%", whole > 0.0 ? 100.0 * part / whole : 0.0);
    return text;
}

}  // namespace

// A negative channel count becomes zero here; cast to size_t as it is, it would ask for an
// enormous vector.
RenderReport::RenderReport(std::int32_t channels, double sampleRate, std::int32_t blockSize)
    : channels_(static_cast<std::size_t>(std::max(channels, 0))), sampleRate_(sampleRate), blockSize_(blockSize) {}

void RenderReport::addBlock(const float* const* outputs, std::int32_t frames, std::int64_t start,
                            std::int64_t cpuNanoseconds) {
    for (std::size_t c = 0; c < channels_.size(); ++c) {
        Channel& channel = channels_[c];
        const float* samples = outputs[c];
        for (std::int32_t i = 0; i < frames; ++i) {
            const float sample = samples[i];
            // The float itself is classified, before the widening to double below: a value that is
            // denormal as a float is a normal number as a double and would go unnoticed.
            const int kind = std::fpclassify(sample);
            if (kind == FP_NAN || kind == FP_INFINITE || kind == FP_SUBNORMAL) {
                if (kind == FP_NAN) ++nan_;
                if (kind == FP_INFINITE) ++infinite_;
                if (kind == FP_SUBNORMAL) ++denormal_;
                // Only the first find is described. Channels are scanned one after the other, so
                // within a block a find in channel 1 is named even if channel 2 has one at an
                // earlier frame. Channels are shown from 1, frames count from `start`.
                if (firstOdd_.empty())
                    firstOdd_ = std::string(kind == FP_NAN        ? "a NaN"
                                            : kind == FP_INFINITE ? "an infinity"
                                                                  : "a denormal") +
                                " at channel " + std::to_string(c + 1) + ", frame " + std::to_string(start + i);
                if (kind != FP_SUBNORMAL) continue;  // NaN and infinities stay out of the levels
            }
            const double value = std::fabs(static_cast<double>(sample));
            channel.peak = std::max(channel.peak, value);
            channel.squares += value * value;
        }
    }
    // Added once per block, not per channel, since rms divides each channel's own sum by it.
    frames_ += frames;
    cpu_.push_back(cpuNanoseconds);
}

double RenderReport::rms(std::int32_t channel) const {
    if (frames_ == 0) return 0.0;
    // NaN and infinite samples added nothing to the sum, but their frames still count in the
    // divisor.
    return std::sqrt(channels_[static_cast<std::size_t>(channel)].squares / static_cast<double>(frames_));
}

bool RenderReport::silent() const {
    for (const Channel& channel : channels_)
        if (channel.peak > 0.0) return false;
    // Peaks leave out NaN and infinities, so a channel holding nothing else has peak 0; the counts
    // keep such a render from passing as silent.
    return nan_ == 0 && infinite_ == 0 && denormal_ == 0;
}

std::vector<std::string> RenderReport::lines() const {
    std::vector<std::string> result;
    char text[160];
    for (std::size_t c = 0; c < channels_.size(); ++c)
        result.push_back("  channel " + std::to_string(c + 1) + ": peak " + level(channels_[c].peak) + ", RMS " +
                         level(rms(static_cast<std::int32_t>(c))));
    if (nan_ == 0 && infinite_ == 0 && denormal_ == 0) {
        result.push_back("  no NaN, no infinities, no denormals");
    } else {
        std::snprintf(text, sizeof text, "  NaN: %lld, infinities: %lld, denormals: %lld", static_cast<long long>(nan_),
                      static_cast<long long>(infinite_), static_cast<long long>(denormal_));
        result.push_back(text);
        result.push_back("  the first: " + firstOdd_);
    }
    // Without blocks there is no mean to take, and the CPU line is left out.
    if (!cpu_.empty()) {
        double total = 0.0;
        std::int64_t most = 0;
        for (const std::int64_t ns : cpu_) {
            total += static_cast<double>(ns);
            most = std::max(most, ns);
        }
        const double mean = total / static_cast<double>(cpu_.size());
        // The block's length in nanoseconds: 480 frames at 48000 Hz last 10,000,000 ns, shown as
        // 10000 us, so a mean of 500,000 ns reads as 5.00 %.
        const double realTime = 1e9 * static_cast<double>(blockSize_) / sampleRate_;
        char block[32];
        std::snprintf(block, sizeof block, "%.0f us", realTime / 1000.0);
        result.push_back("  CPU per " + std::string(block) + " block: mean " + microseconds(mean) + " (" +
                         percent(mean, realTime) + "), most " + microseconds(static_cast<double>(most)) + " (" +
                         percent(static_cast<double>(most), realTime) + ")");
    }
    return result;
}

}  // namespace vesk::host
