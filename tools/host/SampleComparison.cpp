/*
 * Keeps running totals over two sets of sample blocks, so a whole render is compared without
 * storing it.
 */
#include "tools/host/SampleComparison.h"

#include <cmath>
#include <limits>

namespace vesk::host {

namespace {

double difference(float a, float b) {
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b) ? 0.0 : std::numeric_limits<double>::infinity();
    // Equal infinities are handled before the subtraction, which would make a NaN of them.
    if (std::isinf(a) || std::isinf(b)) return a == b ? 0.0 : std::numeric_limits<double>::infinity();
    return std::fabs(static_cast<double>(a) - static_cast<double>(b));
}

}  // namespace

void SampleComparison::addBlock(const float* const* ours, const float* const* theirs, std::int32_t channels,
                                std::int32_t frames, std::int64_t start) {
    for (std::int32_t c = 0; c < channels; ++c) {
        for (std::int32_t i = 0; i < frames; ++i) {
            const double d = difference(ours[c][i], theirs[c][i]);
            // A difference equal to the tolerance still passes.
            if (d > tolerance_) ++over_;
            // Strictly greater, so among equal differences the first one met keeps its place.
            if (d > largest_) {
                largest_ = d;
                largestChannel_ = c;
                largestFrame_ = start + i;
            }
        }
    }
    samples_ += static_cast<std::int64_t>(channels) * frames;
}

}  // namespace vesk::host
