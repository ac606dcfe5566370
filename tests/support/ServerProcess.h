#pragma once
// The process behind a test server (the catalogue server, nginx): started
// with our signal mask and dispositions undone and its output in a file,
// watched until it says it is ready, and stopped with SIGTERM, then SIGKILL
// when it has not ended within 10 seconds.
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace vesk::test {

struct ServerLaunch {
    std::vector<std::string> argv;  // argv[0] is a path, or a name looked up in PATH
    int input = -1;                 // becomes the server's stdin (the caller closes its copy); -1: /dev/null
    std::string outputPath;         // stdout and stderr go here
    int output = -1;                // instead: stdout goes here (the caller closes its copy), stderr stays ours
    bool appendOutput = false;      // keep what earlier starts wrote there
    // Killed when the thread that started it ends, however it ends (for
    // servers that have no other way to notice that the tests are gone).
    bool dieWithParent = false;
};

enum class ServerWait { ready, exited, timedOut };

class ServerProcess {
public:
    ServerProcess() = default;
    ~ServerProcess() { stop(); }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Starts the program; false with error when it could not be started.
    bool start(const ServerLaunch& launch, std::string& error);
    // Asks ready() every 10 ms for up to seconds. When the process ends
    // first it is reaped and answers exited; nothing is stopped on a timeout.
    ServerWait waitUntil(const std::function<bool()>& ready, double seconds);
    // SIGTERM, then SIGKILL after 10 seconds; waits for it either way.
    void stop();
    // Lets the process go on alone, neither stopped nor waited for: for a
    // helper that still serves this process and ends by itself.
    void release() { pid_ = -1; }

    bool isRunning() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// The PEM bundle of the CA that signed the test servers' trusted
// certificate; the same file for every server of this process. Empty when
// it could not be made.
std::string testCaBundlePath();

}  // namespace vesk::test
