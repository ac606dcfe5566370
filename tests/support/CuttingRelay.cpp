/*
 * Relays loopback TCP connections to one target, with delay and faults added on the way. An accept
 * thread owns the listening socket and starts one serving thread per connection; that thread
 * connects to the target and runs two pumps, one for each direction. Bytes towards the client pass
 * through allowance(), where an armed cut is measured out. The mutex guards the fault settings and
 * the list of open connections, while atomic flags and socket shutdowns tell blocked threads to
 * finish. Threads are joined without the mutex held, because each serving thread takes it on its
 * way out.
 */
#include "tests/support/CuttingRelay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <vector>

namespace vesk::test {

namespace {

constexpr std::size_t kPiece = 65536;
// Bytes a direction holds before it stops reading: enough for 100 Mbit/s
// held for a quarter second, so the delay never throttles such a link.
constexpr std::size_t kHeldLimit = 4 * 1048576;

double now() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct timespec span(double seconds) {
    // A caller may compute a time that has just passed, and a negative timespec would be rejected.
    // A span of 0.25 gives 0 s and 250000000 ns.
    if (seconds < 0) seconds = 0;
    struct timespec t;
    t.tv_sec = static_cast<time_t>(seconds);
    t.tv_nsec = static_cast<long>((seconds - static_cast<double>(t.tv_sec)) * 1e9);
    return t;
}

// Repeats send until all bytes are taken, since one call may accept only some of them.
// MSG_NOSIGNAL turns a closed peer into a false result instead of a SIGPIPE that could end the
// test process. A size of zero succeeds without sending.
bool sendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Turns off Nagle's algorithm, which could hold back small pieces and add delay beyond the
// configured one.
void noDelay(int fd) {
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// The next close of fd sends a reset instead of a FIN.
void resetOnClose(int fd) {
    const struct linger hard = {1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
}

}  // namespace

// State shared by the two pumps of a connection and by whoever aborts it. The list holds it
// through a unique_ptr, so its address stays the same when it moves between lists, and it is
// destroyed only after its thread was joined.
struct CuttingRelay::Connection {
    std::size_t index = 0;
    double acceptedAt = 0.0;
    // For both sockets, -1 means there is nothing to shut down.
    std::atomic<int> client{-1};
    std::atomic<int> server{-1};
    std::uint64_t sentToClient = 0;  // under the relay's mutex
    std::atomic<bool> aborted{false};
    std::atomic<bool> reset{false};
    // Set last by serve(); reapFinished() takes only connections that have it.
    std::atomic<bool> finished{false};
    std::thread thread;
};

CuttingRelay::CuttingRelay(std::string targetAddress, int targetPort, double oneWayDelaySeconds)
    : targetAddress_(std::move(targetAddress)), targetPort_(targetPort), delay_(oneWayDelaySeconds) {
    // Non-blocking, so that draining the pipe stops when it is empty and a wake-up write cannot
    // hang on a full one.
    if (pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        startError_ = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    if (!listen(startError_)) return;
    running_ = true;
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

CuttingRelay::~CuttingRelay() { stop(); }

bool CuttingRelay::listen(std::string& error) {
    // Non-blocking, because a client may be gone between poll and accept; a blocking accept would
    // then stall the accept thread.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    const int one = 1;
    // Lets the same port be bound again after a refusal while old connections linger in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Zero on the first call, which makes the kernel pick a free port; getsockname then tells
    // which.
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 128) != 0 ||
        getsockname(fd, reinterpret_cast<struct sockaddr*>(&address), &length) != 0) {
        error = "listen on 127.0.0.1:" + std::to_string(port_) + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    // Set once, before the accept thread runs; listening again after a
    // refusal takes the same port.
    if (port_ == 0) port_ = ntohs(address.sin_port);
    listener_ = fd;
    return true;
}

// Call with mutex_ held. The initial 0.0 lies in the past, so nothing is refused until refuseFor()
// is called.
bool CuttingRelay::refusing() const { return now() < refuseUntil_; }

void CuttingRelay::cutConnectionAfter(std::size_t n, std::uint64_t bytes, bool reset) {
    std::lock_guard<std::mutex> lock(mutex_);
    cutMode_ = CutMode::Connection;
    // Turns a relative count into an index: with 5 connections so far, n = 2 selects the 7th. Zero
    // is treated as 1. Only one cut can be armed, so this replaces an earlier one of either kind.
    cutConnection_ = connections_.load() + (n == 0 ? 1 : n);
    cutBytes_ = bytes;
    cutReset_ = reset;
}

void CuttingRelay::cutAfterTotal(std::uint64_t bytes, bool reset) {
    std::lock_guard<std::mutex> lock(mutex_);
    cutMode_ = CutMode::Total;
    cutBytes_ = bytes;
    totalSinceArmed_ = 0;
    cutReset_ = reset;
}

void CuttingRelay::refuseFor(double seconds) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        refuseUntil_ = now() + seconds;
        // The mutex keeps serve() from closing these sockets while they are being shut down.
        for (auto& connection : open_) abort(*connection, true);
    }
    const char wake = 1;
    // Wakes the accept thread, which closes the listening socket itself.
    [[maybe_unused]] const ssize_t written = ::write(wakePipe_[1], &wake, 1);
}

void CuttingRelay::clearFaults() {
    std::lock_guard<std::mutex> lock(mutex_);
    cutMode_ = CutMode::None;
    // The accept thread notices this at its next turn and listens again.
    refuseUntil_ = 0.0;
}

// Called with mutex_ held, or by the connection's own threads.
void CuttingRelay::abort(Connection& connection, bool reset) {
    // The flag is only ever raised, so a later abort without a reset does not turn the close back
    // into a FIN.
    if (reset) connection.reset = true;
    connection.aborted = true;
    const int client = connection.client.load(), server = connection.server.load();
    // A reset must not be preceded by a FIN: the client's side is only
    // stopped for reading (which wakes our reader); the close resets it.
    if (client >= 0) ::shutdown(client, connection.reset ? SHUT_RD : SHUT_RDWR);
    if (server >= 0) ::shutdown(server, SHUT_RDWR);
}

void CuttingRelay::acceptLoop() {
    while (!stopping_) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (refusing() && listener_ >= 0) {
                ::close(listener_);
                listener_ = -1;
            } else if (!refusing() && listener_ < 0) {
                std::string ignored;
                listen(ignored);  // the same port again; retried at the next turn when taken meanwhile
            }
        }
        reapFinished();
        struct pollfd fds[2] = {{wakePipe_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        const nfds_t count = listener_ >= 0 ? 2 : 1;
        // The 20 ms limit brings the loop round without a wake-up, to end a refusal that has run
        // out and to join finished threads.
        if (::poll(fds, count, 20) <= 0) continue;
        if (fds[0].revents & POLLIN) {
            char drain[64];
            // Bytes left in the pipe would make every later poll return at once.
            while (::read(wakePipe_[0], drain, sizeof drain) > 0) {
            }
        }
        if (count < 2 || !(fds[1].revents & POLLIN)) continue;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        noDelay(client);
        auto connection = std::make_unique<Connection>();
        connection->client = client;
        connection->acceptedAt = now();
        std::lock_guard<std::mutex> lock(mutex_);
        // Counted under the mutex, so that cutConnectionAfter() sees either the old or the new
        // count together with its own settings. The first connection gets index 1.
        connection->index = ++connections_;
        Connection& added = *connection;
        open_.push_back(std::move(connection));
        added.thread = std::thread([this, &added] { serve(added); });
    }
    // Taken out of the list under the mutex but joined after it is released: serve() needs the
    // mutex to finish, so joining while holding it would deadlock.
    std::list<std::unique_ptr<Connection>> closing;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& connection : open_) abort(*connection, false);
        closing.swap(open_);
        if (listener_ >= 0) ::close(listener_);
        listener_ = -1;
    }
    for (auto& connection : closing)
        if (connection->thread.joinable()) connection->thread.join();
}

void CuttingRelay::reapFinished() {
    std::list<std::unique_ptr<Connection>> done;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = open_.begin(); it != open_.end();) {
            if ((*it)->finished) {
                done.push_back(std::move(*it));
                it = open_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& connection : done)
        if (connection->thread.joinable()) connection->thread.join();
}

void CuttingRelay::serve(Connection& connection) {
    // A real link costs a round trip before the client may send.
    const double start = connection.acceptedAt + 2 * delay_;
    while (!connection.aborted && !stopping_ && now() < start) {
        const struct timespec pause = span(std::min(0.005, start - now()));
        nanosleep(&pause, nullptr);
    }
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(targetPort_));
    bool connected = false;
    // inet_pton takes only a numeric IPv4 address; a host name fails here, and the client's
    // connection is reset.
    if (server >= 0 && inet_pton(AF_INET, targetAddress_.c_str(), &address.sin_addr) == 1 && !connection.aborted)
        connected = ::connect(server, reinterpret_cast<struct sockaddr*>(&address), sizeof address) == 0;
    if (connected) {
        noDelay(server);
        // Stored before aborted is tested, while abort() sets aborted before it reads the socket.
        // Whichever runs first, one of the two shuts the socket down.
        connection.server = server;
        // An abort that came while connecting missed this socket.
        if (connection.aborted) ::shutdown(server, SHUT_RDWR);
        std::thread towardsClient([this, &connection] { pump(connection, true); });
        pump(connection, false);
        // Both pumps use both sockets, so neither may be closed before this join.
        towardsClient.join();
    } else {
        connection.reset = true;
    }
    // Under the lock: refuseFor() and stop() shut down the sockets of open
    // connections, and must never meet a number already closed and reused.
    std::lock_guard<std::mutex> lock(mutex_);
    const int client = connection.client.exchange(-1);
    connection.server = -1;
    if (connection.reset) resetOnClose(client);
    ::close(client);
    if (server >= 0) ::close(server);
    connection.finished = true;
}

// Decides how many of the wanted bytes may go to the client and whether the connection is cut
// after them. With a cut at 100000, 65536 already passed and 65536 wanted, 34464 are allowed and
// cutAfter becomes true. The reset flag is written only when a cut is due.
std::uint64_t CuttingRelay::allowance(Connection& connection, std::uint64_t wanted, bool& cutAfter, bool& reset) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::uint64_t allowed = wanted;
    cutAfter = false;
    if (cutMode_ == CutMode::Connection && connection.index == cutConnection_) {
        const std::uint64_t left = cutBytes_ > connection.sentToClient ? cutBytes_ - connection.sentToClient : 0;
        allowed = std::min(allowed, left);
        // A cut at 0 bytes allows nothing and fires when the first bytes for the client come due.
        cutAfter = connection.sentToClient + allowed >= cutBytes_;
    } else if (cutMode_ == CutMode::Total) {
        const std::uint64_t left = cutBytes_ > totalSinceArmed_ ? cutBytes_ - totalSinceArmed_ : 0;
        allowed = std::min(allowed, left);
        // Claimed under the mutex before sending, so that two connections cannot spend the same
        // bytes. With a cut at 100 and two pieces of 70, the first passes whole, and the second is
        // held to 30 and cut.
        totalSinceArmed_ += allowed;
        cutAfter = totalSinceArmed_ >= cutBytes_;
    }
    if (cutAfter) {
        // Disarmed at once, so one arming cuts one connection.
        cutMode_ = CutMode::None;
        reset = cutReset_;
    }
    connection.sentToClient += allowed;
    bytesToClients_ += allowed;
    return allowed;
}

// Moves one direction's bytes through a queue in which each piece waits until its due time. Pieces
// arrive in order and share one delay, so checking the front is enough. The sockets are blocking,
// and a shutdown by abort() is what frees a pump stuck in one of them.
void CuttingRelay::pump(Connection& connection, bool towardsClient) {
    const int source = towardsClient ? connection.server.load() : connection.client.load();
    const int target = towardsClient ? connection.client.load() : connection.server.load();
    struct Held {
        double due;
        std::vector<char> bytes;
    };
    std::deque<Held> held;
    std::size_t heldBytes = 0;
    bool ended = false;
    std::vector<char> buffer(kPiece);
    for (;;) {
        const double at = now();
        while (!held.empty() && held.front().due <= at) {
            std::vector<char>& bytes = held.front().bytes;
            std::uint64_t size = bytes.size();
            bool cut = false, reset = false;
            if (towardsClient) size = allowance(connection, size, cut, reset);
            if (!sendAll(target, bytes.data(), static_cast<std::size_t>(size))) {
                abort(connection, false);
                return;
            }
            if (cut) {
                ++cuts_;
                std::lock_guard<std::mutex> lock(mutex_);
                abort(connection, reset);
                return;
            }
            heldBytes -= bytes.size();
            held.pop_front();
        }
        if (connection.aborted || stopping_) return;
        // The end of the stream is passed on only after the held bytes, and only for this
        // direction; the other may still be carrying data.
        if (ended && held.empty()) {
            ::shutdown(target, SHUT_WR);
            return;
        }
        // With nothing held, the 0.1 s limit bounds how long a stop goes unnoticed.
        const double wait = held.empty() ? 0.1 : held.front().due - at;
        struct timespec timeout = span(wait);
        struct pollfd fd = {source, POLLIN, 0};
        // A socket at its end always polls as readable and would make the loop spin. When not
        // reading, ppoll watches no socket and merely sleeps until the next piece is due. At the
        // limit, unread data backs up in TCP and slows the sender.
        const bool reading = !ended && heldBytes < kHeldLimit;
        const int ready = ::ppoll(&fd, reading ? 1 : 0, &timeout, nullptr);
        if (ready <= 0 || !reading) continue;
        const ssize_t n = ::recv(source, buffer.data(), buffer.size(), 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) {
            abort(connection, false);
            return;
        }
        if (n == 0) {
            ended = true;
            continue;
        }
        held.push_back({now() + delay_, std::vector<char>(buffer.begin(), buffer.begin() + n)});
        heldBytes += static_cast<std::size_t>(n);
    }
}

// May be called again: by then the thread is no longer joinable and the pipe ends are -1.
void CuttingRelay::stop() {
    if (acceptThread_.joinable()) {
        // Set before the wake-up, so the woken thread finds it.
        stopping_ = true;
        const char wake = 1;
        [[maybe_unused]] const ssize_t written = ::write(wakePipe_[1], &wake, 1);
        acceptThread_.join();
    }
    running_ = false;
    // Closed only after the join, since the accept thread polls and reads this pipe.
    for (int& fd : wakePipe_) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

}  // namespace vesk::test
