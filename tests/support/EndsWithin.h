#pragma once
// For tests of code that must never wait on a FIFO planted where it expects a
// file: the work runs on a thread of its own, and once it has taken too long
// the FIFO is opened from the other end, again and again, so that whatever
// waits on it goes on and the test fails instead of hanging.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace vesk::test {

// True when work ended within limit. When it did not, each FIFO found at one
// of fifoPaths is opened and closed every 10 ms until work ends.
bool endsWithin(std::chrono::milliseconds limit, const std::vector<std::string>& fifoPaths,
                const std::function<void()>& work);

}  // namespace vesk::test
