// wait: until a parameter shows one of some texts, as a user watching the
// screen would.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "tools/host/CommandText.h"
#include "tools/host/Commands.h"
#include "tools/host/Interrupt.h"
#include "tools/host/NumberSearch.h"

namespace vesk::host {

namespace {

constexpr std::chrono::milliseconds kPoll{10};

std::string secondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", seconds);
    return text;
}

std::string describe(const WaitText& wanted) {
    return (wanted.contains ? "a text containing " : "") + quoted(wanted.text);
}

// The index of the parameter that carries the rest of `index`'s message
// ("Info" continues on "Info 2"), or -1.
std::int32_t continuationOf(const std::vector<std::string>& names, std::int32_t index) {
    const std::string wanted = names[static_cast<std::size_t>(index)] + " 2";
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == wanted) return static_cast<std::int32_t>(i);
    return -1;
}

// Whether the display's number is `wanted`, a plain number, at the
// precision the display prints.
bool showsNumber(const std::string& display, const std::string& wanted) {
    double shown = 0.0;
    int decimals = 0;
    char* end = nullptr;
    const double number = std::strtod(wanted.c_str(), &end);
    if (wanted.empty() || *end != '\0' || !looksLikeNumber(wanted) || !readShownNumber(display, shown, decimals))
        return false;
    // A number and at most a short unit ("600 Hz"): "5 plug-ins" is a message, not 5.
    const std::string text = trimmed(display);
    char* after = nullptr;
    std::strtod(text.c_str(), &after);
    const std::string unit = trimmed(after);
    if (unit.size() > 4 || unit.find(' ') != std::string::npos) return false;
    char rounded[64];
    std::snprintf(rounded, sizeof rounded, "%.*f", decimals, number);
    return std::strtod(rounded, nullptr) == shown;
}

}  // namespace

bool CommandRunner::wait(const std::string& arguments) {
    std::string id;
    std::string rest;
    std::string error;
    if (!takeWord(arguments, id, rest, error)) return fail("wait", error);
    std::int32_t index = -1;
    if (!resolve("wait", id, index)) return false;
    const std::string& name = session_.names()[static_cast<std::size_t>(index)];
    WaitTarget target;
    if (!parseWaitTarget(rest, target, error)) return fail("wait", error);
    const std::int32_t continuation = continuationOf(session_.names(), index);

    // What the parameter shows; a message split over two lines is also read
    // whole (the split drops the blank it cut at, or cut inside a word).
    std::string shown;
    std::string showText;  // what "show" prints: the display and its unit
    std::vector<std::string> readings;
    const auto read = [&] {
        const ParameterLine line = session_.line(index);
        readings.assign(1, line.display);
        showText = line.label.empty()     ? line.display
                   : line.display.empty() ? line.label
                                          : line.display + " " + line.label;
        if (showText != line.display) readings.push_back(showText);
        shown = showText;
        if (continuation < 0) return;
        const std::string second = session_.display(continuation);
        if (second.empty()) return;
        shown = line.display + " " + second;
        readings.push_back(shown);
        readings.push_back(line.display + second);
    };
    const auto matching = [&]() -> const WaitText* {
        for (const WaitText& wanted : target.texts) {
            for (const std::string& reading : readings)
                if (wanted.contains ? reading.find(wanted.text) != std::string::npos : reading == wanted.text) {
                    shown = reading;
                    return &wanted;
                }
            // A bare number matches the number shown, at the display's precision.
            if (!wanted.contains && showsNumber(readings[0], wanted.text)) {
                shown = showText;
                return &wanted;
            }
        }
        return nullptr;
    };

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto deadline =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(target.seconds));
    read();
    const WaitText* found = nullptr;
    while ((found = matching()) == nullptr) {
        if (interrupted()) return fail("wait", "interrupted while waiting for " + name);
        if (Clock::now() >= deadline) {
            std::string awaited;
            for (const WaitText& wanted : target.texts) awaited += (awaited.empty() ? "" : " or ") + describe(wanted);
            return fail("wait", name + " did not show " + awaited + " within " + secondsText(target.seconds) +
                                    "; last seen: " + quoted(shown));
        }
        std::this_thread::sleep_for(kPoll);
        read();
    }
    const double waited = std::chrono::duration<double>(Clock::now() - start).count();
    char took[32];
    std::snprintf(took, sizeof took, "%.1f", waited);
    const std::string which = target.texts.size() > 1 ? "matched " + describe(*found) + ", " : "";
    if (found->failure)
        return fail("wait", name + " shows " + quoted(shown) + " (" + which + "a failure, after " + took + " s)");
    console_.note("wait: " + name + " shows " + quoted(shown) + " (" + which + "after " + took + " s)");
    return true;
}

}  // namespace vesk::host
