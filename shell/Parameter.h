#pragma once
// The parameter model: records, kinds and the exact value mappings.
#include <cstdint>
#include <string>
#include <vector>

namespace mpc {

enum class ParamKind : std::int32_t { Continuous = 0, Integer = 1, Switch = 2, List = 3 };

struct Parameter {
    ParamKind kind = ParamKind::Continuous;
    std::string id;
    std::string name;
    std::string label;
    float minimum = 0.0f;
    float maximum = 1.0f;
    float defaultValue = 0.0f;
    float skew = 1.0f;
    bool logarithmic = false;
    std::int32_t precision = 2;
    bool automatable = true;
    // A button: pressed only while its command is served, so the saved state
    // holds it at rest and a restored value is never taken as a press (nor
    // is a host's write before it turned the plug-in on, see Plugin.h).
    bool momentary = false;
    // Shown by the plug-in alone (a text, a state, a progress bar): a write
    // from the host is undone at once, the plug-in's value stands and the
    // host is told it again.
    bool displayOnly = false;
    std::vector<std::string> values;
};

struct Program {
    std::string name;
    std::vector<float> values;  // plain values, in parameter order
};

// Whole number nearest to v, halves away from zero.
double nearest(double v);

float toPlain(const Parameter& parameter, float normalised);
float toNormalised(const Parameter& parameter, float plain);
std::string formatValue(const Parameter& parameter, float plain);

}  // namespace mpc
