#pragma once
// What the user sees of the hub: the display texts and their lock, the
// progress bar and the buttons, all carried by the plug-in's parameters.
//
// Threads: the worker writes (setText, setProgress, resetButton, the list
// values); host threads only read a text (readText), under the texts' lock,
// held just long enough to copy it. setText is safe from any thread, as every
// store goes through the lock and the parameter's atomic slot.
// The progress window belongs to the worker alone: a ProgressWindow moves it
// for one step of a batch and puts the whole bar back when the step ends,
// whichever way it ends.
#include <array>
#include <cstdint>
#include <mutex>
#include <string>

#include "hub/surface/ControlSurface.h"
#include "shell/Plugin.h"

namespace vesk {

class HubDisplay {
public:
    explicit HubDisplay(mpc::Plugin& plugin) : plugin_(plugin) {}
    HubDisplay(const HubDisplay&) = delete;
    HubDisplay& operator=(const HubDisplay&) = delete;

    // "info" is split over "info" and "info2"; every other text is cut to 31
    // characters. A store always changes the text parameter's value, so the
    // host asks for the text again.
    void setText(std::int32_t index, const std::string& text);
    // The text shown on a text parameter; false for any other parameter.
    [[nodiscard]] bool readText(std::int32_t index, std::string& text) const;
    // fraction of the current progress window, kept within 0 and 1.
    void setProgress(double fraction);
    void resetButton(std::int32_t index);
    // Every button back on "Idle", in index order.
    void resetButtons();
    // Changes a list parameter only when it shows another value.
    void setListValue(std::int32_t index, std::int32_t value);
    // The row of the "plugin" list, within the known plug-ins.
    [[nodiscard]] int selectedRow() const;
    // Closes the "pluginlist" drop-down when it is open.
    void closePluginList();

private:
    friend class ProgressWindow;
    void storeText(std::int32_t index, const std::string& text);

    mpc::Plugin& plugin_;
    mutable std::mutex textsLock_;
    std::array<std::string, kParameterCount> texts_;
    double progressBase_ = 0.0;
    double progressSpan_ = 1.0;
};

// The progress bar's 0..1 shown within [base, base + span] while this lives.
class ProgressWindow {
public:
    ProgressWindow(HubDisplay& display, double base, double span);
    ~ProgressWindow();
    ProgressWindow(const ProgressWindow&) = delete;
    ProgressWindow& operator=(const ProgressWindow&) = delete;

private:
    HubDisplay& display_;
};

}  // namespace vesk
