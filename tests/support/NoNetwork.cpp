#include "tests/support/NoNetwork.h"

#include <sched.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace vesk::test {

bool runWithoutNetwork(const std::function<void()>& body, std::string& error) {
    bool entered = false;
    std::thread thread([&] {
        // Only this thread moves: the process and its other threads keep their network.
        if (unshare(CLONE_NEWNET) != 0) {
            error = std::string("cannot make a network namespace: ") + std::strerror(errno);
            return;
        }
        entered = true;
        body();
    });
    thread.join();
    return entered;
}

}  // namespace vesk::test
