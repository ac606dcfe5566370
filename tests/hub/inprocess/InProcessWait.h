#pragma once
// Waiting on a hub built into the test process: its worker writes the texts,
// the test reads them through the hub's test view until they read as expected.
#include <chrono>
#include <string>
#include <thread>

#include "hub/HubTestView.h"
#include "hub/InfoSplit.h"

namespace vesk::test {

// True once "info" and "info2" hold text as setText splits it; false after seconds.
inline bool waitInfoInProcess(VeskHub& hub, const std::string& text, int seconds = 60) {
    const std::pair<std::string, std::string> expected = splitInfoText(text);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        std::string info;
        std::string info2;
        HubTestView view(hub);
        if (view.display().readText(kInfo, info) && view.display().readText(kInfo2, info2) && info == expected.first &&
            info2 == expected.second)
            return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace vesk::test
