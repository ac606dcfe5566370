/*
 * Runs a helper script with one end of a socket pair as its stdin and stdout, and speaks with it
 * in lines over the other end. A "ready" line completes start, a "read" line completes nextRead,
 * and pass sends one line back. After start, nextRead and pass alternate until open ends the
 * helper.
 */
#include "tests/support/ReadGate.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tests/support/TestClock.h"

namespace vesk::test {

bool ReadGate::start(const std::string& path, std::string& error) {
    open();
    int ends[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        error = std::string("socketpair: ") + std::strerror(errno);
        return false;
    }
    ServerLaunch launch;
    launch.argv = {VESK_TEST_PYTHON, VESK_TEST_READ_GATE_SCRIPT, path};
    launch.input = ends[1];
    launch.output = ends[1];
    // The helper process leaves ends[1] open on our side because the caller supplied it. Our copy
    // has to be closed next, or the helper's end would never show as end of file in nextLine.
    const bool started = helper_.start(launch, error);
    ::close(ends[1]);
    if (!started) {
        ::close(ends[0]);
        return false;
    }
    socket_ = ends[0];
    std::string line;
    if (nextLine(line, 60) && line == "ready") return true;
    error = "read_gate.py did not start: " + (line.empty() ? std::string("no answer") : line);
    open();
    return false;
}

bool ReadGate::nextLine(std::string& line, double seconds) {
    line.clear();
    const double deadline = monotonicSeconds() + seconds;
    for (;;) {
        // Looked at before the deadline, and the rest is kept: "ready\nread\n" arriving in one
        // piece serves two calls.
        const std::size_t end = received_.find('\n');
        if (end != std::string::npos) {
            line = received_.substr(0, end);
            received_.erase(0, end + 1);
            return true;
        }
        const double left = deadline - monotonicSeconds();
        if (socket_ < 0 || left <= 0) return false;
        pollfd ready{socket_, POLLIN, 0};
        // The 1 rounds up: with 0.4 ms left, a timeout of 0 would spin.
        const int n = ::poll(&ready, 1, static_cast<int>(left * 1000) + 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) continue;
        char buffer[256];
        const ssize_t got = ::read(socket_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;  // the helper ended
        received_.append(buffer, static_cast<std::size_t>(got));
    }
}

bool ReadGate::nextRead(double seconds) {
    std::string line;
    return nextLine(line, seconds) && line == "read";
}

bool ReadGate::pass() { return socket_ >= 0 && ::send(socket_, "pass\n", 5, MSG_NOSIGNAL) == 5; }

void ReadGate::open() {
    // The helper's end closes its fanotify group: the kernel lets every read go on.
    helper_.stop();
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
    received_.clear();
}

}  // namespace vesk::test
