#pragma once
// Ctrl-C and SIGTERM: a running wait or sleep stops, then the tool closes the
// plug-in properly instead of dying with it loaded.
#include <chrono>

namespace vesk::host {

void installInterruptHandlers();
bool interrupted();

// Sleeps for the duration; false when interrupted first.
bool sleepUnlessInterrupted(std::chrono::milliseconds duration);

}  // namespace vesk::host
