// press and set: the host writing a parameter, as the workstation does when
// the user touches a control. A list or switch entry the plug-in does not
// read from text is found by probing the values, as select does.
#include <cmath>
#include <cstdlib>

#include "tools/host/CommandText.h"
#include "tools/host/Commands.h"

namespace vesk::host {

namespace {

constexpr std::int32_t kProbeSteps = 128;

}  // namespace

bool CommandRunner::press(const std::string& arguments) {
    std::string id;
    std::string rest;
    std::string error;
    if (!takeWord(arguments, id, rest, error)) return fail("press", error);
    if (!rest.empty()) return fail("press", "one button at a time, got " + quoted(arguments));
    std::int32_t index = -1;
    if (!resolve("press", id, index)) return false;
    session_.setNormalised(index, 1.0f);
    return true;
}

bool CommandRunner::probeAndSet(std::int32_t index, const std::string& value) {
    // A parameter with an integer range belongs to a plug-in that describes
    // its lists and buttons and reads their texts: its refusal stands (and
    // probing would press its buttons). Other parameters get their values
    // tried, and get their value back when none shows the text.
    if (session_.hasIntegerRange(index)) return false;
    float normalised = 0.0f;
    if (!session_.probeValueShowing(index, value, kProbeSteps, normalised)) return false;
    session_.setNormalised(index, normalised);
    return true;
}

bool CommandRunner::set(const std::string& arguments) {
    std::string id;
    std::string rest;
    std::string value;
    std::string error;
    if (!takeWord(arguments, id, rest, error) || !restArgument(rest, value, error)) return fail("set", error);
    std::int32_t index = -1;
    if (!resolve("set", id, index)) return false;
    const std::string& name = session_.names()[static_cast<std::size_t>(index)];
    if (rest.empty()) return fail("set", "no value given for " + name);
    const std::string before = session_.display(index);

    if (rest[0] == '=') {
        const std::string number = trimmed(rest.substr(1));
        char* end = nullptr;
        const double normalised = std::strtod(number.c_str(), &end);
        if (number.empty() || *end != '\0' || !std::isfinite(normalised))
            return fail("set", "\"=\" wants a normalised number from 0 to 1, not " + quoted(number));
        if (normalised < 0.0 || normalised > 1.0)
            return fail("set", "normalised values run from 0 to 1; " + number + " is outside");
        session_.setNormalised(index, static_cast<float>(normalised));
    } else if (!session_.setFromText(index, value) && !probeAndSet(index, value)) {
        return fail("set", name + " does not take " + quoted(value) +
                               " (a value from its list or a number it reads; =N sets a normalised value)");
    }
    const std::string after = session_.display(index);
    if (after == before) console_.note(name + ": " + after + " (unchanged)");
    return true;
}

}  // namespace vesk::host
