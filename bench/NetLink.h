#pragma once
// A link like a home network for the benchmarks, made of Linux network
// namespaces so that nothing outside them is touched.
//
// Contract:
// - The constructor makes two network namespaces of its own,
//   "vesk-bench-<pid>-server" and "vesk-bench-<pid>-client", joins them with
//   a veth pair (one end in each, both named vesk0) whose private addresses
//   (serverAddress() and clientAddress(), a /30 of 10.x) exist only inside
//   those namespaces, brings up their loopback, and limits the sending rate
//   of each end with tc tbf (so each direction carries at most
//   megabitsPerSecond). The host's own interfaces, routes and addresses are
//   never changed. Check ok(); error() says what failed.
// - serverNamespace() is where a server is started (ip netns exec NAME ...).
// - enterClient() moves the calling thread into the client namespace; the
//   programs and threads it starts afterwards are in it too. Call it on the
//   main thread before any other thread exists, so that the whole benchmark
//   process is in it.
// - There is no delay on the link: a relay in the client namespace adds the
//   round trip (tests/support/CuttingRelay).
// - The destructor removes both namespaces (the veth pair goes with them once
//   no process is left inside). Namespaces left by a benchmark that died are
//   removed by the next one.
#include <string>
#include <vector>

namespace bench {

class NetLink {
public:
    explicit NetLink(double megabitsPerSecond);
    ~NetLink();
    NetLink(const NetLink&) = delete;
    NetLink& operator=(const NetLink&) = delete;

    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }
    const std::string& serverNamespace() const { return server_; }
    const std::string& clientNamespace() const { return client_; }
    static const char* serverAddress() { return "10.213.0.1"; }
    static const char* clientAddress() { return "10.213.0.2"; }
    bool enterClient();

private:
    bool step(const std::vector<std::string>& argv);

    std::string server_;
    std::string client_;
    bool ok_ = false;
    std::string error_;
};

}  // namespace bench
