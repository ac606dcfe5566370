#pragma once
// A TCP relay that plays a bad network link between a client under test and
// a server (tests and benchmarks).
//
// Contract:
// - Listens on 127.0.0.1 at a port it picks (port()) and passes every
//   connection, byte for byte and untouched, to one target address: TLS runs
//   end to end, so the client still verifies the server's own certificate.
//   Each client connection gets a connection of its own to the target, so a
//   client's connection reuse (keep-alive, HTTP/2) is seen as it is.
// - Counts the connections it passed on and the bytes it sent to clients.
// - Faults, each armed by a call and cleared by clearFaults():
//   * cutConnectionAfter(n, bytes): the n-th connection from now (1: the
//     next one) is closed once exactly `bytes` bytes went towards its client
//     (a FIN, or a reset when asked); the client got those bytes and no more.
//   * cutAfterTotal(bytes): counting the bytes towards clients from now,
//     over every connection, the connection that carries byte `bytes` is
//     closed right after it, once.
//   * refuseFor(seconds): open connections are reset and the listening
//     socket is closed for that long (clients see "connection refused"),
//     then listens again on the same port.
// - oneWayDelaySeconds > 0 holds each direction's bytes that long before
//   passing them on (a round trip of twice that), and a new connection is
//   passed on only one round trip after it was accepted (the TCP handshake
//   a real link would cost). Rate limits are not the relay's business: put
//   it in front of a link that has one (tc tbf).
// - Runs on threads of its own in this process, started by the constructor
//   and joined by stop() or the destructor. Its sockets belong to the network
//   namespace of the thread that constructs it; the target must be reachable
//   from there.
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace vesk::test {

class CuttingRelay {
public:
    CuttingRelay(std::string targetAddress, int targetPort, double oneWayDelaySeconds = 0.0);
    ~CuttingRelay();
    CuttingRelay(const CuttingRelay&) = delete;
    CuttingRelay& operator=(const CuttingRelay&) = delete;

    bool isRunning() const { return running_.load(); }
    const std::string& startError() const { return startError_; }
    int port() const { return port_; }
    // "https://localhost:" and the port: the address a client uses to reach
    // the target's HTTPS through the relay (the test certificates name
    // localhost).
    std::string origin() const { return "https://localhost:" + std::to_string(port_); }

    void cutConnectionAfter(std::size_t n, std::uint64_t bytes, bool reset = false);
    void cutAfterTotal(std::uint64_t bytes, bool reset = false);
    void refuseFor(double seconds);
    void clearFaults();

    // Connections passed on since the start (refused ones do not count).
    std::size_t connections() const { return connections_.load(); }
    // Connections closed by a cut since the start.
    std::size_t cuts() const { return cuts_.load(); }
    // Bytes sent towards clients since the start.
    std::uint64_t bytesToClients() const { return bytesToClients_.load(); }

    // Closes every connection and the listening socket; joins the threads.
    void stop();

private:
    struct Connection;
    enum class CutMode { None, Connection, Total };

    bool listen(std::string& error);
    bool refusing() const;
    void acceptLoop();
    void serve(Connection& connection);
    void pump(Connection& connection, bool towardsClient);
    std::uint64_t allowance(Connection& connection, std::uint64_t wanted, bool& cutAfter, bool& reset);
    void abort(Connection& connection, bool reset);
    void reapFinished();

    std::string targetAddress_;
    int targetPort_ = 0;
    double delay_ = 0.0;
    int port_ = 0;
    int listener_ = -1;
    int wakePipe_[2] = {-1, -1};
    std::string startError_;
    std::thread acceptThread_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> running_{false};

    mutable std::mutex mutex_;  // the faults, the connection list and the counts below
    std::list<std::unique_ptr<Connection>> open_;
    CutMode cutMode_ = CutMode::None;
    std::size_t cutConnection_ = 0;
    std::uint64_t cutBytes_ = 0;
    std::uint64_t totalSinceArmed_ = 0;
    bool cutReset_ = false;
    double refuseUntil_ = 0.0;
    std::atomic<std::size_t> connections_{0};
    std::atomic<std::size_t> cuts_{0};
    std::atomic<std::uint64_t> bytesToClients_{0};
};

}  // namespace vesk::test
