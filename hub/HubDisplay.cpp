// How every operation reaches the user: texts, the progress bar, buttons.
#include "hub/HubDisplay.h"

#include "config/KnownPlugins.h"
#include "hub/InfoSplit.h"

namespace vesk {

void HubDisplay::setText(std::int32_t index, const std::string& text) {
    if (index == kInfo) {
        std::pair<std::string, std::string> lines = splitInfoText(text);
        storeText(kInfo, lines.first);
        storeText(kInfo2, lines.second);
        return;
    }
    // Also keeps storeText from indexing the texts with anything but a text parameter.
    if (!isTextParameter(index)) return;
    storeText(index, text.size() > kDisplayTextLength ? text.substr(0, kDisplayTextLength) : text);
}

// Leaves text as it was when the answer is false.
bool HubDisplay::readText(std::int32_t index, std::string& text) const {
    if (!isTextParameter(index)) return false;
    std::lock_guard<std::mutex> lock(textsLock_);
    text = texts_[static_cast<std::size_t>(index)];
    return true;
}

// The value alternates 0.501 / 0.5 from what the slot holds now (a restored
// project may have put either there), so every store changes it and the host,
// told through the automation call, asks for the display text again.
void HubDisplay::storeText(std::int32_t index, const std::string& text) {
    {
        // The lock ends before the host is told: a host that reads the text back within that call
        // would otherwise wait on a mutex its own thread holds. The text goes in first, so that
        // such a read finds the new one.
        std::lock_guard<std::mutex> lock(textsLock_);
        texts_[static_cast<std::size_t>(index)] = text;
    }
    plugin_.setParameterAndNotify(index, plugin_.normalisedValue(index) == 0.501f ? 0.5f : 0.501f);
}

void HubDisplay::setProgress(double fraction) {
    // The negated comparison also turns NaN, which fails every ordered comparison, into 0.
    if (!(fraction >= 0.0)) fraction = 0.0;
    if (fraction > 1.0) fraction = 1.0;
    // With base 0.5 and span 0.25, a fraction of 0.5 shows 0.625. The window's bounds are not
    // checked when it is set, hence the second clamp.
    double shown = progressBase_ + progressSpan_ * fraction;
    if (!(shown >= 0.0)) shown = 0.0;
    if (shown > 1.0) shown = 1.0;
    plugin_.setParameterAndNotify(kProgress, static_cast<float>(shown));
}

void HubDisplay::resetButton(std::int32_t index) { plugin_.setParameterAndNotify(index, 0.0f); }

void HubDisplay::resetButtons() {
    for (std::int32_t button : kButtons) resetButton(button);
}

void HubDisplay::setListValue(std::int32_t index, std::int32_t value) {
    // The cast drops the fraction, so a slot holding 1.4 counts as showing 1 and is left alone.
    if (static_cast<std::int32_t>(plugin_.plainValue(index)) == value) return;
    plugin_.setParameterAndNotify(index, static_cast<float>(value));
}

int HubDisplay::selectedRow() const {
    float plain = plugin_.plainValue(kPlugin);
    int row = static_cast<int>(plain);
    if (row < 0) row = 0;
    if (row > knownPluginCount - 1) row = knownPluginCount - 1;
    return row;
}

void HubDisplay::closePluginList() {
    if (plugin_.plainValue(kPluginList) > 0.5f) plugin_.setParameterAndNotify(kPluginList, 0.0f);
}

ProgressWindow::ProgressWindow(HubDisplay& display, double base, double span) : display_(display) {
    display_.progressBase_ = base;
    display_.progressSpan_ = span;
}

// Goes back to the whole bar, not to an earlier window, so windows must not be nested.
ProgressWindow::~ProgressWindow() {
    display_.progressBase_ = 0.0;
    display_.progressSpan_ = 1.0;
}

}  // namespace vesk
