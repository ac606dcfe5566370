/*
 * Sets up two network namespaces joined by a rate-limited link by running ip and tc, and takes
 * them down again with the object's lifetime. The constructor first clears leftovers of dead
 * processes, then runs its commands as a chain that ends at the first failure, whose command line
 * is kept as the error text. A caller checks that result before moving its thread into the client
 * side.
 */
#include "bench/NetLink.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/BenchSupport.h"

namespace bench {

namespace {

const char* const kPrefix = "vesk-bench-";

// Namespaces of benchmarks whose process is gone.
void removeAbandoned() {
    DIR* folder = opendir("/run/netns");
    if (folder == nullptr) return;
    std::vector<std::string> names;
    while (const struct dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name.compare(0, std::strlen(kPrefix), kPrefix) != 0) continue;
        // strtol stops at the dash after the digits: "vesk-bench-1234-server" gives 1234.
        const long pid = std::strtol(name.c_str() + std::strlen(kPrefix), nullptr, 10);
        // Signal 0 only tests whether the process exists. Just ESRCH means it is gone; EPERM would
        // mean it runs under another user. Zero and negative numbers are kept out because kill
        // takes them as process groups.
        if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) names.push_back(name);
    }
    closedir(folder);
    for (const std::string& name : names) runProgram({"ip", "netns", "delete", name});
}

}  // namespace

NetLink::NetLink(double megabitsPerSecond) {
    removeAbandoned();
    const std::string base = kPrefix + std::to_string(getpid());
    server_ = base + "-server";
    client_ = base + "-client";
    char rate[64];
    // Given in kbit so that fractions of a megabit survive: 12.5 becomes "12500kbit".
    std::snprintf(rate, sizeof rate, "%.0fkbit", megabitsPerSecond * 1000.0);
    // tbf: a bucket of 64 KiB (at least one GSO packet and a timer tick of
    // 100 Mbit/s) and a queue of 20 ms at the rate, as a home router's.
    ok_ = step({"ip", "netns", "add", server_}) && step({"ip", "netns", "add", client_}) &&
          step({"ip", "-n", server_, "link", "add", "vesk0", "type", "veth", "peer", "name", "vesk0", "netns",
                client_}) &&
          step({"ip", "-n", server_, "address", "add", std::string(serverAddress()) + "/30", "dev", "vesk0"}) &&
          step({"ip", "-n", client_, "address", "add", std::string(clientAddress()) + "/30", "dev", "vesk0"}) &&
          step({"ip", "-n", server_, "link", "set", "lo", "up"}) &&
          step({"ip", "-n", client_, "link", "set", "lo", "up"}) &&
          step({"ip", "-n", server_, "link", "set", "vesk0", "up"}) &&
          step({"ip", "-n", client_, "link", "set", "vesk0", "up"}) &&
          step({"ip", "netns", "exec", server_, "tc", "qdisc", "add", "dev", "vesk0", "root", "tbf", "rate", rate,
                "burst", "64kb", "latency", "20ms"}) &&
          step({"ip", "netns", "exec", client_, "tc", "qdisc", "add", "dev", "vesk0", "root", "tbf", "rate", rate,
                "burst", "64kb", "latency", "20ms"});
}

// Also runs after a constructor that stopped half-way, so a namespace may not exist; the exit
// codes are ignored for that reason.
NetLink::~NetLink() {
    runProgram({"ip", "netns", "delete", client_});
    runProgram({"ip", "netns", "delete", server_});
}

bool NetLink::step(const std::vector<std::string>& argv) {
    const ProgramRun run = runProgram(argv);
    if (run.exitCode == 0) return true;
    error_ = "failed:";
    for (const std::string& part : argv) error_ += " " + part;
    return false;
}

bool NetLink::enterClient() {
    const int fd = open(("/run/netns/" + client_).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) {
        // The text is made before close, which could overwrite errno.
        error_ = "cannot enter " + client_ + ": " + std::strerror(errno);
        if (fd >= 0) close(fd);
        return false;
    }
    // The thread stays in the namespace without the descriptor.
    close(fd);
    return true;
}

}  // namespace bench
