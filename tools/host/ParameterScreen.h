#pragma once
// The parameter screen as the workstation shows it: each parameter's index,
// name and display text; "Info" and "Info 2" together as one message block,
// and "Progress" also as a bar. Pure text, no terminal handling.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vesk::host {

struct ParameterLine {
    std::int32_t index = 0;
    std::string name;
    std::string display;  // effGetParamDisplay
    std::string label;    // effGetParamLabel, e.g. "Hz"
    float value = 0.0f;   // normalised
};

// Which parameters the screen treats specially; -1 when absent.
struct ScreenLayout {
    std::int32_t info = -1;
    std::int32_t info2 = -1;
    std::int32_t progress = -1;

    bool hasMessageBlock() const { return info >= 0 && info2 >= 0; }
};

ScreenLayout findLayout(const std::vector<ParameterLine>& lines);

// "[#########...........]  45%" for a normalised value (clamped to 0..1).
std::string progressBar(float value, int barWidth = 20);

// What a parameter shows: its display text, its label, and for "Progress" the bar.
std::string valueText(const ParameterLine& line, const ScreenLayout& layout);

// The whole screen below the title: the message block, then every other parameter.
std::vector<std::string> screenLines(const std::vector<ParameterLine>& lines, const ScreenLayout& layout);

// The screen folded to fit a terminal `width` columns wide: the message
// block, the other parameters in two columns, and a family of many
// "State XXXX" parameters as a grid of "XXXX text" cells, or grouped by
// their text ("To install  XXXX YYYY ...") where that takes fewer rows.
// Texts too long for their cell end in "~". A plug-in without such a family
// keeps the long form.
std::vector<std::string> compactScreenLines(const std::vector<ParameterLine>& lines, const ScreenLayout& layout,
                                            std::size_t width = 80);

// "Name: text" for each parameter whose text differs between the two
// snapshots; both lines of the message block when either of them changed.
std::vector<std::string> changedLines(const std::vector<ParameterLine>& before, const std::vector<ParameterLine>& after,
                                      const ScreenLayout& layout);

}  // namespace vesk::host
