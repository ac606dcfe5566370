#pragma once
// A thread whose name lookups wait for a name server that never answers: it
// runs in a network namespace and a mount namespace of its own, with
// loopback up, a UDP socket on 127.0.0.1:53 that takes queries and never
// answers, and resolv.conf (bind-mounted over the system's) naming that
// server with one try of 30 s. Names in the hosts file still answer. Threads
// it starts share both namespaces, so a hub opened there has its worker (and
// the lookups it starts) there too. Needs root.
#include <chrono>
#include <functional>
#include <string>

namespace vesk::test {

// Runs body with the silent server's socket on such a thread and joins it;
// resolvConf is where the file is written. False, with the reason, when the
// namespaces could not be made (body then does not run).
bool runWithSilentNameServer(const std::string& resolvConf, const std::function<void(int silent)>& body,
                             std::string& error);

// Waits until a query reaches the silent server's socket; false after limit.
bool waitForQuery(int silent, std::chrono::milliseconds limit);

// Whether a thread of this process has that name (as /proc shows it).
bool threadNamed(const std::string& name);

}  // namespace vesk::test
