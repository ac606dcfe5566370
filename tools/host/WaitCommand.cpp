// wait: until a parameter shows a text, as a user watching the screen would.
#include <chrono>
#include <cstdio>
#include <thread>

#include "tools/host/CommandText.h"
#include "tools/host/Commands.h"
#include "tools/host/Interrupt.h"

namespace vesk::host {

namespace {

constexpr std::chrono::milliseconds kPoll{10};

std::string secondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", seconds);
    return text;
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

    const auto matches = [&target](const std::string& shown) {
        return target.contains ? shown.find(target.text) != std::string::npos : shown == target.text;
    };
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(target.seconds));
    std::string shown = session_.display(index);
    while (!matches(shown)) {
        if (interrupted()) return fail("wait", "interrupted while waiting for " + name);
        if (Clock::now() >= deadline) {
            return fail("wait", name + " did not show " + (target.contains ? "a text containing " : "") +
                                    quoted(target.text) + " within " + secondsText(target.seconds) +
                                    "; last seen: " + quoted(shown));
        }
        std::this_thread::sleep_for(kPoll);
        shown = session_.display(index);
    }
    const double waited = std::chrono::duration<double>(Clock::now() - start).count();
    char took[32];
    std::snprintf(took, sizeof took, "%.1f", waited);
    console_.note("wait: " + name + " shows " + quoted(shown) + " (after " + took + " s)");
    return true;
}

}  // namespace vesk::host
