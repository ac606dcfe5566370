#pragma once
// A thread with no network at all, as a workstation whose Wi-Fi is off: it
// runs in a network namespace of its own whose interfaces are all down, even
// loopback, so every connect finds no route and every name lookup fails
// (the host's name file still answers). Threads it starts share that
// namespace, so a hub opened there has its worker there too. Needs root.
#include <functional>
#include <string>

namespace vesk::test {

// Runs body on such a thread and joins it. False, with the reason, when the
// namespace could not be made (body then does not run).
bool runWithoutNetwork(const std::function<void()>& body, std::string& error);

}  // namespace vesk::test
