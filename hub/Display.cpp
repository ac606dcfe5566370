// How every operation reaches the user: texts, the progress bar, buttons.
#include "hub/InfoSplit.h"
#include "hub/VeskHub.h"

namespace vesk {

void VeskHub::setText(std::int32_t index, const std::string& text) {
    if (index == kInfo) {
        std::pair<std::string, std::string> lines = splitInfoText(text);
        storeText(kInfo, lines.first);
        storeText(kInfo2, lines.second);
        return;
    }
    if (!isTextParameter(index)) return;
    storeText(index, text.size() > kDisplayTextLength ? text.substr(0, kDisplayTextLength) : text);
}

// The value alternates 0.501 / 0.5 from what the slot holds now (a restored
// project may have put either there), so every store changes it and the host,
// told through the automation call, asks for the display text again.
void VeskHub::storeText(std::int32_t index, const std::string& text) {
    {
        std::lock_guard<std::mutex> lock(textsLock);
        texts[static_cast<std::size_t>(index)] = text;
    }
    setParameterAndNotify(index, normalisedValue(index) == 0.501f ? 0.5f : 0.501f);
}

void VeskHub::setProgress(double fraction) {
    if (!(fraction >= 0.0)) fraction = 0.0;
    if (fraction > 1.0) fraction = 1.0;
    double shown = progressBase + progressSpan * fraction;
    if (!(shown >= 0.0)) shown = 0.0;
    if (shown > 1.0) shown = 1.0;
    setParameterAndNotify(kProgress, static_cast<float>(shown));
}

void VeskHub::resetButton(std::int32_t index) { setParameterAndNotify(index, 0.0f); }

void VeskHub::setListValueIfChanged(std::int32_t index, std::int32_t value) {
    if (static_cast<std::int32_t>(plainValue(index)) == value) return;
    setParameterAndNotify(index, static_cast<float>(value));
}

}  // namespace vesk
