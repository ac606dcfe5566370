#pragma once
// Holds another process's reads of one file until the test lets each go, as
// a drive that stalls would: a test can then act while that process is
// surely in the middle of its work, on a fast machine as on a slow one.
// Runs read_gate.py (fanotify, for root) on the host's Python.
#include <string>

#include "tests/support/ServerProcess.h"

namespace vesk::test {

class ReadGate {
public:
    ReadGate() = default;
    ~ReadGate() { open(); }
    ReadGate(const ReadGate&) = delete;
    ReadGate& operator=(const ReadGate&) = delete;

    // Holds every read of the file at path from now on; false with error
    // when it cannot.
    bool start(const std::string& path, std::string& error);
    // Waits up to `seconds` for the next read of the file, which then waits
    // for pass() or open(); false when none came.
    bool nextRead(double seconds);
    // Lets the read that nextRead saw go on.
    bool pass();
    // Lets the read that waits, and every later one, go on.
    void open();

private:
    bool nextLine(std::string& line, double seconds);

    ServerProcess helper_;
    int socket_ = -1;
    std::string received_;
};

}  // namespace vesk::test
