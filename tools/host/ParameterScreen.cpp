/*
 * Lays out the parameters as lines of text: a full screen, a compact one for a given width, and a
 * log of the lines that changed. findLayout picks out the message and progress lines by name, and
 * its result is handed to the other functions, which keep no state between calls. They share
 * valueText, so the log reports a line when its shown text differs, not when the raw value does.
 * The layout's indexes are also used as positions in the list, so the list must be whole and in
 * index order.
 */
#include "tools/host/ParameterScreen.h"

#include <algorithm>
#include <cmath>

#include "tools/host/TextFold.h"

namespace vesk::host {

namespace {

constexpr std::size_t kBlockWidth = 31;  // the workstation's line length
constexpr int kCompactBarWidth = 10;
// The blank at the end keeps a name such as "Stateful" from counting as a state.
const std::string kStatePrefix = "State ";
// Fewer states than this read well as ordinary lines.
constexpr std::size_t kGridMinimum = 6;
constexpr std::size_t kGridCell = 15;  // "XXXX To install"
constexpr std::size_t kGap = 2;

// Never shortens: text already at or past the width comes back as it is, which also keeps the
// subtraction from wrapping around. Width is counted in bytes.
std::string padded(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string rightAligned(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string logLine(const ParameterLine& line, const ScreenLayout& layout) {
    const std::string text = valueText(line, layout);
    return text.empty() ? line.name + ":" : line.name + ": " + text;
}

// For empty or all-blank text the search gives npos, and the result is empty.
std::string withoutTrailingBlanks(std::string text) {
    const std::size_t end = text.find_last_not_of(' ');
    text.erase(end == std::string::npos ? 0 : end + 1);
    return text;
}

bool isState(const ParameterLine& line) { return line.name.compare(0, kStatePrefix.size(), kStatePrefix) == 0; }

bool inMessageBlock(const ParameterLine& line, const ScreenLayout& layout) {
    return layout.hasMessageBlock() && (line.index == layout.info || line.index == layout.info2);
}

// Call only when the layout has a message block: both indexes are used here without a range check.
void addMessageBlock(const std::vector<ParameterLine>& lines, const ScreenLayout& layout,
                     std::vector<std::string>& out) {
    const std::string& first = lines[static_cast<std::size_t>(layout.info)].display;
    const std::string& second = lines[static_cast<std::size_t>(layout.info2)].display;
    // The frame grows with the longer message, so neither is cut, even if the block becomes wider
    // than the screen.
    const std::size_t width = std::max({kBlockWidth, first.size(), second.size()});
    // Named as the parameters are, as the commands take them.
    const std::string title = "-- " + lines[static_cast<std::size_t>(layout.info)].name + " / " +
                              lines[static_cast<std::size_t>(layout.info2)].name + " ";
    std::string top = "+" + title;
    // With width 31 and the names "Info" and "Info 2", top holds 18 characters and gets 16 dashes;
    // the closing "+" makes 35, the length of the rows below.
    if (top.size() < width + 3) top += std::string(width + 3 - top.size(), '-');
    out.push_back(top + "+");
    out.push_back("| " + padded(first, width) + " |");
    out.push_back("| " + padded(second, width) + " |");
    out.push_back("+" + std::string(width + 2, '-') + "+");
}

// The shorter bar keeps "Progress" within half the screen.
std::string compactValueText(const ParameterLine& line, const ScreenLayout& layout) {
    if (line.index != layout.progress) return valueText(line, layout);
    ParameterLine plain = line;
    // No longer equal to the progress index, so valueText leaves out its own bar and only the
    // short one is added.
    plain.index = -1;
    const std::string text = valueText(plain, layout);
    return (text.empty() ? "" : text + "  ") + progressBar(line.value, kCompactBarWidth);
}

}  // namespace

// Names must match exactly, and the first of several equal names is kept. A field that stays
// negative means there is no such line.
ScreenLayout findLayout(const std::vector<ParameterLine>& lines) {
    ScreenLayout layout;
    for (const ParameterLine& line : lines) {
        if (line.name == "Info" && layout.info < 0) layout.info = line.index;
        if (line.name == "Info 2" && layout.info2 < 0) layout.info2 = line.index;
        if (line.name == "Progress" && layout.progress < 0) layout.progress = line.index;
    }
    return layout;
}

// The value is clamped to 0 to 1, and NaN or infinity counts as 0, so the number of marks stays
// between 0 and the bar's width. 0.25 on a bar of 10 is 2.5 marks, rounded to 3: "[###.......]
// 25%". The percentage is padded to three digits so the text keeps its length as the value moves.
std::string progressBar(float value, int barWidth) {
    const int bar = std::max(1, barWidth);
    double fraction = std::isfinite(value) ? value : 0.0;
    fraction = std::min(1.0, std::max(0.0, fraction));
    const int filled = static_cast<int>(std::lround(fraction * bar));
    const long percent = std::lround(fraction * 100.0);
    return "[" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(bar - filled), '.') + "] " + rightAligned(std::to_string(percent), 3) +
           "%";
}

// A label with no display text stands alone, without a leading blank. The progress bar is part of
// the text, so a step of the bar or of the whole percent counts as a change in changedLines.
std::string valueText(const ParameterLine& line, const ScreenLayout& layout) {
    std::string text = line.display;
    if (!line.label.empty()) text += text.empty() ? line.label : " " + line.label;
    if (line.index == layout.progress) text += (text.empty() ? "" : "  ") + progressBar(line.value);
    return text;
}

std::vector<std::string> screenLines(const std::vector<ParameterLine>& lines, const ScreenLayout& layout) {
    std::vector<std::string> out;
    if (lines.empty()) {
        out.push_back("(no parameters)");
        return out;
    }
    // The width of the highest index: 12 lines end at 11, so two digits.
    const std::size_t indexWidth = std::to_string(lines.size() - 1).size();
    std::size_t nameWidth = 0;
    for (const ParameterLine& line : lines) nameWidth = std::max(nameWidth, line.name.size());

    if (layout.hasMessageBlock()) addMessageBlock(lines, layout, out);
    for (const ParameterLine& line : lines) {
        if (inMessageBlock(line, layout)) continue;
        std::string text = rightAligned(std::to_string(line.index), indexWidth) + "  ";
        const std::string value = valueText(line, layout);
        text += value.empty() ? line.name : padded(line.name, nameWidth) + "  " + value;
        out.push_back(text);
    }
    return out;
}

// Leaves out the index numbers to save room. Controls go in two columns, states in a grid or
// grouped by state, whichever takes fewer rows. With fewer than kGridMinimum states the full
// screen is returned and `width` is not used.
std::vector<std::string> compactScreenLines(const std::vector<ParameterLine>& lines, const ScreenLayout& layout,
                                            std::size_t width) {
    std::vector<const ParameterLine*> controls;
    std::vector<const ParameterLine*> states;
    for (const ParameterLine& line : lines) {
        if (inMessageBlock(line, layout)) continue;
        (isState(line) ? states : controls).push_back(&line);
    }
    if (states.size() < kGridMinimum) return screenLines(lines, layout);

    std::vector<std::string> out;
    if (layout.hasMessageBlock()) addMessageBlock(lines, layout, out);

    // Two columns, read down the left one first, so the order stays the index order.
    std::size_t nameWidth = 0;
    for (const ParameterLine* line : controls) nameWidth = std::max(nameWidth, line->name.size());
    // Width 80 gives two columns of 39 with the gap between them. The test keeps the unsigned
    // subtraction from wrapping on a very narrow screen.
    const std::size_t column = width > kGap ? (width - kGap) / 2 : 1;
    const auto cell = [&](const ParameterLine& line) {
        const std::string value = compactValueText(line, layout);
        return fitted(value.empty() ? line.name : padded(line.name, nameWidth) + "  " + value, column);
    };
    // Rounded up, so the left column takes the odd one: five controls make three rows, with 0 to 2
    // on the left and 3 and 4 on the right.
    const std::size_t rows = (controls.size() + 1) / 2;
    for (std::size_t row = 0; row < rows; ++row) {
        std::string text = padded(cell(*controls[row]), column);
        if (row + rows < controls.size()) text += std::string(kGap, ' ') + cell(*controls[row + rows]);
        out.push_back(withoutTrailingBlanks(text));
    }

    // The grid, read across: each cell the plug-in's short name and its state.
    const std::size_t perRow = std::max<std::size_t>(1, (width + 1) / (kGridCell + 1));
    const std::size_t cellWidth = (width + 1) / perRow - 1;
    std::vector<std::string> grid;
    std::string text;
    for (std::size_t i = 0; i < states.size(); ++i) {
        const ParameterLine& line = *states[i];
        const std::string value = valueText(line, layout);
        const std::string name = line.name.substr(kStatePrefix.size());
        text += padded(fitted(value.empty() ? name : name + " " + value, cellWidth), cellWidth + 1);
        if ((i + 1) % perRow == 0 || i + 1 == states.size()) {
            grid.push_back(withoutTrailingBlanks(text));
            text.clear();
        }
    }
    // The same grouped by state ("To install  VsGf VsTw ..."), when that
    // takes fewer rows, as it does while most plug-ins share one state.
    std::vector<std::string> texts;
    std::size_t labelWidth = 0;
    for (const ParameterLine* line : states) {
        const std::string value = valueText(*line, layout);
        // The groups appear in the order in which their states first occur.
        if (std::find(texts.begin(), texts.end(), value) == texts.end()) texts.push_back(value);
        labelWidth = std::max(labelWidth, value.size());
    }
    std::vector<std::string> grouped;
    for (const std::string& value : texts) {
        std::string row = padded(value, labelWidth);
        bool first = true;
        for (const ParameterLine* line : states) {
            if (valueText(*line, layout) != value) continue;
            const std::string name = line->name.substr(kStatePrefix.size());
            // A row takes at least one name before it can wrap, however long that name is.
            // Continuation rows start with blanks as wide as the label, so the names line up. At
            // width 80 with "To install", 13 four-letter names fill 76 columns and the next would
            // need 81.
            if (!first && row.size() + 1 + name.size() > width) {
                grouped.push_back(row);
                row = std::string(labelWidth, ' ');
                first = true;
            }
            row += (first ? std::string(kGap, ' ') : std::string(" ")) + name;
            first = false;
        }
        grouped.push_back(fitted(row, width));
    }
    // Grouping must save at least one row; a tie goes to the grid. The label must also leave room
    // beside it for the gap and more than four characters.
    const std::vector<std::string>& chosen =
        labelWidth + kGap + 4 < width && grouped.size() < grid.size() ? grouped : grid;
    out.insert(out.end(), chosen.begin(), chosen.end());
    return out;
}

// Compares the lists position by position. Lines beyond the end of `before` count as changed, so
// an empty `before` logs the whole list apart from the message pair's own rule: both are logged
// together, "Info" first, when either differs.
std::vector<std::string> changedLines(const std::vector<ParameterLine>& before, const std::vector<ParameterLine>& after,
                                      const ScreenLayout& layout) {
    std::vector<std::string> out;
    const auto differs = [&](std::size_t i) {
        return i >= before.size() || valueText(before[i], layout) != valueText(after[i], layout);
    };
    bool blockDone = false;
    for (std::size_t i = 0; i < after.size(); ++i) {
        const std::int32_t index = after[i].index;
        const bool inBlock = layout.hasMessageBlock() && (index == layout.info || index == layout.info2);
        if (inBlock) {
            // The pair is dealt with where its first line turns up, so the second one must be
            // skipped or both would be logged twice.
            if (blockDone) continue;
            const auto first = static_cast<std::size_t>(layout.info);
            const auto second = static_cast<std::size_t>(layout.info2);
            if (first < after.size() && second < after.size() && (differs(first) || differs(second))) {
                out.push_back(logLine(after[first], layout));
                out.push_back(logLine(after[second], layout));
            }
            blockDone = true;
            continue;
        }
        if (differs(i)) out.push_back(logLine(after[i], layout));
    }
    return out;
}

}  // namespace vesk::host
