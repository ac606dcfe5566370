// formatValue: the default display text of a parameter value (the label is
// never part of it; the host asks for that separately).
#include <cstdio>
#include <limits>

#include "shell/Parameter.h"

namespace mpc {

namespace {

constexpr int kTextSize = 64;  // at most 63 characters and the NUL

// Converts a rounded value to int without undefined behaviour for values
// outside the int range.
int toInt(double rounded) {
    if (!(rounded == rounded)) return 0;
    if (rounded <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    if (rounded >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    return static_cast<int>(rounded);
}

// A negative value that prints as zero ("-0.00") shows without its sign.
bool isNegativeZeroText(const char* text) {
    if (text[0] != '-') return false;
    for (const char* c = text + 1; *c != '\0'; ++c)
        if (*c != '0' && *c != '.') return false;
    return true;
}

}  // namespace

std::string formatValue(const Parameter& parameter, float plain) {
    char text[kTextSize] = {};
    switch (parameter.kind) {
        case ParamKind::Integer: std::snprintf(text, sizeof text, "%d", toInt(nearest(plain))); return text;
        case ParamKind::List: {
            const std::size_t n = parameter.values.size();
            if (n == 0) return std::string();
            const int k = toInt(nearest(plain));
            if (k <= 0) return parameter.values.front();
            if (static_cast<std::size_t>(k) >= n) return parameter.values.back();
            return parameter.values[static_cast<std::size_t>(k)];
        }
        case ParamKind::Switch: return plain >= 0.5f ? "On" : "Off";
        case ParamKind::Continuous: break;
    }
    std::snprintf(text, sizeof text, "%.*f", static_cast<int>(parameter.precision), static_cast<double>(plain));
    if (isNegativeZeroText(text)) return std::string(text + 1);
    return text;
}

}  // namespace mpc
