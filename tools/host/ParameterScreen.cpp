#include "tools/host/ParameterScreen.h"

#include <algorithm>
#include <cmath>

namespace vesk::host {

namespace {

constexpr int kBarWidth = 20;
constexpr std::size_t kBlockWidth = 31;  // the workstation's line length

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

}  // namespace

ScreenLayout findLayout(const std::vector<ParameterLine>& lines) {
    ScreenLayout layout;
    for (const ParameterLine& line : lines) {
        if (line.name == "Info" && layout.info < 0) layout.info = line.index;
        if (line.name == "Info 2" && layout.info2 < 0) layout.info2 = line.index;
        if (line.name == "Progress" && layout.progress < 0) layout.progress = line.index;
    }
    return layout;
}

std::string progressBar(float value) {
    double fraction = std::isfinite(value) ? value : 0.0;
    fraction = std::min(1.0, std::max(0.0, fraction));
    const int filled = static_cast<int>(std::lround(fraction * kBarWidth));
    const long percent = std::lround(fraction * 100.0);
    return "[" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(kBarWidth - filled), '.') + "] " +
           rightAligned(std::to_string(percent), 3) + "%";
}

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
    const std::size_t indexWidth = std::to_string(lines.size() - 1).size();
    std::size_t nameWidth = 0;
    for (const ParameterLine& line : lines) nameWidth = std::max(nameWidth, line.name.size());

    if (layout.hasMessageBlock()) {
        const std::string& first = lines[static_cast<std::size_t>(layout.info)].display;
        const std::string& second = lines[static_cast<std::size_t>(layout.info2)].display;
        const std::size_t width = std::max({kBlockWidth, first.size(), second.size()});
        const std::string title = "-- Info " + std::to_string(layout.info) + " / Info 2 " +
                                  std::to_string(layout.info2) + " ";
        std::string top = "+" + title;
        if (top.size() < width + 3) top += std::string(width + 3 - top.size(), '-');
        out.push_back(top + "+");
        out.push_back("| " + padded(first, width) + " |");
        out.push_back("| " + padded(second, width) + " |");
        out.push_back("+" + std::string(width + 2, '-') + "+");
    }
    for (const ParameterLine& line : lines) {
        if (layout.hasMessageBlock() && (line.index == layout.info || line.index == layout.info2)) continue;
        std::string text = rightAligned(std::to_string(line.index), indexWidth) + "  ";
        const std::string value = valueText(line, layout);
        text += value.empty() ? line.name : padded(line.name, nameWidth) + "  " + value;
        out.push_back(text);
    }
    return out;
}

std::vector<std::string> changedLines(const std::vector<ParameterLine>& before,
                                      const std::vector<ParameterLine>& after, const ScreenLayout& layout) {
    std::vector<std::string> out;
    const auto differs = [&](std::size_t i) {
        return i >= before.size() || valueText(before[i], layout) != valueText(after[i], layout);
    };
    bool blockDone = false;
    for (std::size_t i = 0; i < after.size(); ++i) {
        const std::int32_t index = after[i].index;
        const bool inBlock = layout.hasMessageBlock() && (index == layout.info || index == layout.info2);
        if (inBlock) {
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
