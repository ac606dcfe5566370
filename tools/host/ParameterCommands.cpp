// press and set: the host writing a parameter, as the workstation does when
// the user touches a control. A list or switch entry the plug-in does not
// read from text (or reads as a number) is found by probing the values, as
// select does; a number it does not read, by searching its display.
#include <cmath>
#include <cstdlib>
#include <functional>

#include "tools/host/CommandText.h"
#include "tools/host/Commands.h"
#include "tools/host/NumberSearch.h"

namespace vesk::host {

namespace {

constexpr std::int32_t kProbeSteps = 128;

// A text that reads whole as a number ("5", "-0.25", "1e3").
bool isNumber(const std::string& text) {
    char* end = nullptr;
    std::strtod(text.c_str(), &end);
    return !text.empty() && end != text.c_str() && *end == '\0';
}

// A number, maybe followed by the parameter's unit ("-12.5 dB", "30%").
bool readNumber(const std::string& text, const std::string& label, double& number) {
    std::string digits = trimmed(text);
    if (!label.empty() && digits.size() > label.size() &&
        sameIgnoringCase(digits.substr(digits.size() - label.size()), label))
        digits = trimmed(digits.substr(0, digits.size() - label.size()));
    if (!isNumber(digits)) return false;
    number = std::strtod(digits.c_str(), nullptr);
    return std::isfinite(number);
}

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

bool CommandRunner::setByText(std::int32_t index, const std::string& value, std::string& refusal, std::string& landed) {
    // The hub reads the texts of all its lists and buttons: its answer
    // stands, and probing its values would press its buttons. Another case
    // is tried as text, and only its "plugin" list is matched by probing.
    if (session_.isHub())
        return session_.setFromText(index, value) || setInAnyCase(index, value, false) ||
               chooseEntry(index, value, refusal);
    const float original = session_.normalised(index);
    if (session_.setFromText(index, value)) {
        // Some plug-ins read any text as a number ("Saw" as 0): a word they
        // took must then show, else the value goes back and probing decides.
        if (isNumber(value) || session_.display(index) == value) return true;
        session_.setNormalised(index, original);
    } else if (session_.readsOwnText(index)) {
        // It knows its texts: the refusal stands, unless the text was only
        // written in another case, or names an entry already known (never
        // probed for this: each entry tried would be a change it is told of).
        if (setInAnyCase(index, value, true)) return true;
        return entries_.count(index) != 0 && chooseEntry(index, value, refusal);
    }
    float normalised = 0.0f;
    std::int32_t count = 0;
    // A list: its entries, as select finds them.
    if (session_.listSize(index, count)) return chooseEntry(index, value, refusal);
    double number = 0.0;
    if (readNumber(value, session_.line(index).label, number)) return setNumber(index, value, number, refusal, landed);
    if (!session_.probeValueShowing(index, value, kProbeSteps, normalised)) return false;
    session_.setNormalised(index, normalised);
    return true;
}

bool CommandRunner::setNumber(std::int32_t index, const std::string& value, double number, std::string& refusal,
                              std::string& landed) {
    NumberSearchResult found;
    session_.probeDisplays(
        index, [&](const std::function<std::string(float)>& showAt) { found = searchNumber(number, showAt); });
    const ParameterLine line = session_.line(index);
    const auto withLabel = [&](const std::string& display) {
        return quoted(line.label.empty() ? display : display + " " + line.label);
    };
    using Outcome = NumberSearchResult::Outcome;
    switch (found.outcome) {
        case Outcome::found:
        case Outcome::nearest: {
            session_.setNormalised(index, found.value);
            const ParameterLine now = session_.line(index);
            landed = "set: " + now.name + " shows " + valueText(now, session_.layout()) +
                     (found.outcome == Outcome::nearest ? ", the nearest to " + value + " it can show" : "");
            return true;
        }
        case Outcome::outOfRange:
            refusal = ": its values run from " + withLabel(found.below) + " to " + withLabel(found.above);
            return false;
        case Outcome::between:
            refusal = ": the nearest values it shows are " + withLabel(found.below) + " and " + withLabel(found.above);
            return false;
        case Outcome::unsteady: break;
    }
    // Not a steadily rising or falling number: the values on a grid, as for a word.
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
    } else {
        std::string refusal;
        std::string landed;
        if (!setByText(index, value, refusal, landed))
            return fail("set", name + " does not take " + quoted(value) +
                                   (refusal.empty()
                                        ? " (a value from its list or a number it reads; =N sets a normalised value)"
                                        : refusal));
        if (!landed.empty()) {
            console_.note(landed);
            return true;
        }
    }
    const std::string after = session_.display(index);
    if (after == before) console_.note(name + ": " + after + " (unchanged)");
    return true;
}

}  // namespace vesk::host
