#pragma once
// Finding the normalised value at which a continuous parameter shows a
// number, for plug-ins that do not read number texts themselves. The display
// is probed at a few values to see that its number rises or falls steadily,
// then bisected until it shows the number at its own precision (how many
// decimals it prints). Pure logic: the caller supplies the display.
#include <functional>
#include <string>

namespace vesk::host {

// The number a display text starts with, the decimals it is printed with and
// the rest (a unit, maybe). False when the text does not start with one.
[[nodiscard]] bool readShownNumber(const std::string& display, double& number, int& decimals);

struct [[nodiscard]] NumberSearchResult {
    enum class Outcome {
        found,       // `value` shows the number at the display's precision
        nearest,     // the finest step the host can make passes over it: `value` is the nearest
        outOfRange,  // beyond the ends; `below` and `above` are the lowest and highest shown
        between,     // the display steps over it; `below` and `above` are the neighbours
        unsteady,    // the display is no steadily rising or falling number
    };
    Outcome outcome = Outcome::unsteady;
    float value = 0.0f;
    std::string below;  // display texts
    std::string above;
};

// `showAt` sets the normalised value and answers the display text.
NumberSearchResult searchNumber(double wanted, const std::function<std::string(float)>& showAt);

}  // namespace vesk::host
