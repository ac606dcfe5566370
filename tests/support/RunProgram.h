#pragma once
// Runs another program and collects what it printed. Works from the ARM test
// binaries under qemu too: the kernel runs the host's own programs directly.
#include <sys/types.h>

#include <string>
#include <vector>

namespace vesk::test {

struct ProgramResult {
    bool started = false;  // false: the program could not be run at all (see error)
    int exitCode = -1;     // exit status, or 128 + signal number when killed
    std::string out;       // everything written to stdout
    std::string err;       // everything written to stderr
    std::string error;     // why it did not start
};

// argv[0] is a path, or a name looked up in PATH. input goes to its stdin.
// extraEnvironment holds "NAME=value" entries added to (or replacing) ours.
ProgramResult runProgram(const std::vector<std::string>& argv, const std::string& input = std::string(),
                         const std::vector<std::string>& extraEnvironment = {});

// The emulator prefix for running a program built for the target (empty for
// native builds), split at blanks; e.g. {"qemu-aarch64"}.
std::vector<std::string> targetProgramPrefix();

// Whether this test program runs several times slower than a plain native
// build: under the emulator, or built with a sanitizer.
bool runsSlowed();

// Whether pid has ended: no such process, or one that is only waiting to be
// reaped by whoever adopted it.
bool processEnded(pid_t pid);

}  // namespace vesk::test
