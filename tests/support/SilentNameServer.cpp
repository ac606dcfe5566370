/*
 * Gives one thread its own network and mounts, in which the only name server is a socket nobody
 * reads. runWithSilentNameServer prepares this step by step and runs body only when every step
 * worked. Inside body, waitForQuery shows that a lookup has begun, and threadNamed looks for a
 * thread of this process by name.
 */
#include "tests/support/SilentNameServer.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "tests/support/TestFiles.h"

namespace vesk::test {

bool runWithSilentNameServer(const std::string& resolvConf, const std::function<void(int)>& body, std::string& error) {
    if (!writeFile(resolvConf, "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n")) {
        error = "cannot write " + resolvConf;
        return false;
    }
    bool entered = false;
    // unshare moves only the calling thread, so the rest of the process keeps its network and
    // resolv.conf. The join below makes it sound to share error and entered by reference.
    std::thread thread([&] {
        if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) {
            error = std::string("unshare: ") + std::strerror(errno);
            return;
        }
        // Made private first, for all mounts below the root: otherwise the bind mount could spread
        // to the namespace this one was copied from and change the system's resolv.conf.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(resolvConf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) {
            error = std::string("mount: ") + std::strerror(errno);
            return;
        }
        const int control = socket(AF_INET, SOCK_DGRAM, 0);
        ifreq loopback{};
        std::strncpy(loopback.ifr_name, "lo", IFNAMSIZ - 1);
        // Loopback starts down in a new network namespace. Its flags are read first, so that
        // IFF_UP is added to those already set.
        const bool up = control >= 0 && ioctl(control, SIOCGIFFLAGS, &loopback) == 0 &&
                        (loopback.ifr_flags |= IFF_UP, ioctl(control, SIOCSIFFLAGS, &loopback) == 0);
        if (control >= 0) close(control);
        if (!up) {
            error = std::string("loopback: ") + std::strerror(errno);
            return;
        }
        // The bound socket matters: without one, the kernel would refuse queries to this port and
        // lookups could fail at once instead of waiting.
        const int silent = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(53);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (silent < 0 || bind(silent, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            error = std::string("name server socket: ") + std::strerror(errno);
            if (silent >= 0) close(silent);
            return;
        }
        entered = true;
        body(silent);
        close(silent);
    });
    thread.join();
    return entered;
}

// The query is only seen, not read, so it stays queued and a later call returns true at once for
// the same one.
bool waitForQuery(int silent, std::chrono::milliseconds limit) {
    pollfd query{silent, POLLIN, 0};
    return poll(&query, 1, static_cast<int>(limit.count())) == 1;
}

bool threadNamed(const std::string& name) {
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return false;
    bool found = false;
    while (const dirent* task = readdir(tasks)) {
        if (task->d_name[0] == '.') continue;
        // The kernel ends the name with a newline and keeps at most 15 characters, so a longer
        // name never matches.
        std::string comm = readFile(std::string("/proc/self/task/") + task->d_name + "/comm");
        while (!comm.empty() && comm.back() == '\n') comm.pop_back();
        if (comm == name) found = true;
    }
    closedir(tasks);
    return found;
}

}  // namespace vesk::test
