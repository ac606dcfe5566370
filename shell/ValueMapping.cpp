// toPlain / toNormalised: the exact mappings between a parameter's plain value
// and the normalised value in [0, 1] that the host stores and automates.
// Arithmetic is done in double so that halves (2.5, 12.5 ...) land exactly.
#include <cmath>

#include "shell/Parameter.h"

namespace mpc {

namespace {

// A NaN fails both comparisons and comes back as it is.
double clampUnit(double x) {
    if (x < 0.0) return 0.0;
    if (x > 1.0) return 1.0;
    return x;
}

// Swaps reversed bounds, so a parameter whose minimum lies above its maximum still clamps to its
// own range.
double clampTo(double v, double low, double high) {
    if (low > high) {
        const double swap = low;
        low = high;
        high = swap;
    }
    if (v < low) return low;
    if (v > high) return high;
    return v;
}

std::size_t listSize(const Parameter& parameter) { return parameter.values.size(); }

}  // namespace

double nearest(double v) { return std::round(v); }  // std::round rounds halves away from zero

float toPlain(const Parameter& parameter, float normalised) {
    const double x = clampUnit(normalised);
    const double minimum = parameter.minimum;
    const double maximum = parameter.maximum;
    switch (parameter.kind) {
        // Rounds after scaling: with a range of 0 to 5, 0.5 gives 2.5 and so 3.
        case ParamKind::Integer: return static_cast<float>(nearest(minimum + x * (maximum - minimum)));
        case ParamKind::List: {
            const std::size_t n = listSize(parameter);
            // A list of one entry or none has only position 0. Returning here also keeps n - 1
            // from wrapping when n is 0.
            if (n < 2) return 0.0f;
            const double last = static_cast<double>(n - 1);
            return static_cast<float>(clampTo(nearest(x * last), 0.0, last));
        }
        case ParamKind::Switch: return x >= 0.5 ? 1.0f : 0.0f;
        case ParamKind::Continuous: break;
    }
    // Equal steps of x multiply the value by equal factors: from 20 to 20000, 0.5 gives about 632.
    // Both ends must be positive for the ratio to work; otherwise the mapping falls through to the
    // skewed or linear one.
    if (parameter.logarithmic && minimum > 0.0 && maximum > 0.0)
        return static_cast<float>(minimum * std::pow(maximum / minimum, x));
    if (parameter.skew == 1.0f) return static_cast<float>(minimum + x * (maximum - minimum));
    // With skew 0.5 the exponent is 2, so x = 0.5 lands a quarter of the way up. toNormalised
    // undoes this by raising 0.25 to 0.5.
    return static_cast<float>(minimum + (maximum - minimum) * std::pow(x, 1.0 / parameter.skew));
}

float toNormalised(const Parameter& parameter, float plain) {
    const double v = plain;
    const double minimum = parameter.minimum;
    const double maximum = parameter.maximum;
    switch (parameter.kind) {
        case ParamKind::List: {
            const std::size_t n = listSize(parameter);
            if (n < 2) return 0.0f;
            return static_cast<float>(clampUnit(v / static_cast<double>(n - 1)));
        }
        case ParamKind::Switch: return v >= 0.5 ? 1.0f : 0.0f;
        case ParamKind::Integer:
        case ParamKind::Continuous: break;
    }
    // Must come before the divisions below, as both the span and the logarithm of the ratio would
    // be 0.
    if (maximum == minimum) return 0.0f;
    const double inRange = clampTo(v, minimum, maximum);
    if (parameter.kind == ParamKind::Continuous && parameter.logarithmic && minimum > 0.0 && maximum > 0.0)
        return static_cast<float>(clampUnit(std::log(inRange / minimum) / std::log(maximum / minimum)));
    // A reversed range works because both differences change sign: from 10 down to 0, 2.5 gives
    // -7.5 / -10 = 0.75.
    const double t = (inRange - minimum) / (maximum - minimum);
    if (parameter.kind == ParamKind::Integer || parameter.skew == 1.0f) return static_cast<float>(clampUnit(t));
    return static_cast<float>(clampUnit(std::pow(t, static_cast<double>(parameter.skew))));
}

}  // namespace mpc
