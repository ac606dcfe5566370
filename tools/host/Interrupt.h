#pragma once
// Ctrl-C and SIGTERM: a running wait or sleep stops; then the tool closes the
// plug-in properly instead of dying with it loaded (at the prompt, Ctrl-C
// during a command ends only that command).
#include <chrono>

namespace vesk::host {

void installInterruptHandlers();
bool interrupted();
// Forgets a Ctrl-C (it ended one command at the prompt, not the session);
// false when the tool was told to terminate.
bool clearInterrupt();

// Sleeps for the duration; false when interrupted first.
bool sleepUnlessInterrupted(std::chrono::milliseconds duration);

}  // namespace vesk::host
