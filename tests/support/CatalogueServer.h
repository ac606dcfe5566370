#pragma once
// A catalogue server for tests: tests/support/catalogue_server.py serving a
// folder over HTTPS on 127.0.0.1, started by the constructor and stopped by
// the destructor. It also stops by itself when this process ends.
#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ServerProcess.h"
#include "tests/support/TempDir.h"

namespace vesk::test {

// Which certificate the server shows.
enum class ServerCertificate {
    Trusted,         // "localhost" and 127.0.0.1, signed by the CA of caBundlePath()
    OtherAuthority,  // the same names, signed by a CA that bundle does not hold
    OtherHost,       // signed by the trusted CA, but for "elsewhere.invalid" only
    Expired,         // signed by the trusted CA for the right names, expired in January 2024
};

// How an answer treats a request's "Range: bytes=N-" or "Range: bytes=N-M".
enum class RangeMode {
    Honour,         // 206 with "Content-Range: bytes N-(L-1)/L" and the bytes from N
    Ignore,         // 200 with the whole file, as a server without ranges does
    Wrong,          // 206 whose Content-Range (and bytes) start one byte late
    Unsatisfiable,  // 416 for any range
};

// How the server answers one request. Faults that count bytes count them on
// the body sent, which for a range answer is the rest from N.
struct ServerAnswer {
    int status = 0;        // 0: 200 with the file, or 404 when there is none
    bool hasBody = false;  // send body instead of the file
    std::string body;
    std::uint64_t shorten = 0;  // a well-formed answer this many bytes short
    std::uint64_t extend = 0;   // a well-formed answer with this many bytes ('#') more
    std::uint64_t cut = 0;      // full length announced, connection closed this many bytes early
    bool reset = false;         // with cut: the connection is reset (RST), not closed
    double delaySeconds = 0;    // wait before answering
    double stallSeconds = 0;    // wait halfway through the body
    // Not empty: the wait halfway through the body lasts while this file
    // exists (at most stallSeconds when they are set, two minutes otherwise),
    // so a test does what it must while the answer is in flight and then lets
    // it go on by removing the file.
    std::string stallFile;
    int redirects = 0;            // a chain of this many 302 hops ending at the plain file
    bool redirectLoop = false;    // 302 to the same address, for ever
    std::string location;         // one redirect to this URL or path (302, or status when 3xx)
    std::int64_t dropAfter = -1;  // >= 0: full length announced, closed after this many body bytes (reset with reset)
    RangeMode range = RangeMode::Honour;
    // > 0: a range answer carries at most this many bytes, a well-formed 206
    // that covers only part of the rest (with extend: more bytes than it names).
    std::uint64_t piece = 0;
    std::string retryAfter;  // a Retry-After header with this value
    // > 0: this request gets no answer, and for this long every connection
    // accepted, and every request on a connection kept open, is closed at once.
    double outageSeconds = 0;
    bool refuse = false;  // with outageSeconds: connections are refused meanwhile
    // Not empty: the answer waits while this file exists (at most two
    // minutes), so a test sees what the client shows meanwhile and lets it go
    // on by removing the file.
    std::string holdFile;

    static ServerAnswer withStatus(int status);
    static ServerAnswer withBody(int status, std::string body);
};

// One line of the server's request log.
struct ServerRequest {
    std::string path;  // as requested, query included (redirect hops carry "?vesk-hop=k/n")
    int status = 0;
    std::string userAgent;
    int clientPort = 0;  // the client's port: requests of one connection share it
    std::string range;   // the Range header as sent, or empty
};

class CatalogueServer {
public:
    // Serves rootFolder (a request for /a/b gets rootFolder/a/b). Check
    // isRunning(); a failed start is also reported as a test failure.
    explicit CatalogueServer(std::string rootFolder, ServerCertificate certificate = ServerCertificate::Trusted);
    ~CatalogueServer();
    CatalogueServer(const CatalogueServer&) = delete;
    CatalogueServer& operator=(const CatalogueServer&) = delete;

    bool isRunning() const { return process_.isRunning(); }
    const std::string& startError() const { return startError_; }
    int port() const { return port_; }
    pid_t pid() const { return process_.pid(); }
    const std::string& rootFolder() const { return root_; }
    // "https://localhost:" and the port.
    const std::string& origin() const { return origin_; }
    // origin() followed by path, which begins with "/".
    std::string url(const std::string& path) const { return origin_ + path; }
    // The PEM bundle of the CA that signed the Trusted certificate; the same
    // file for every server of this process. Empty when it could not be made.
    static std::string caBundlePath();

    // Faults, by exact path (no query) or fnmatch pattern such as "/pkg/*".
    // Every change restarts the request counting of every path.
    // Every request of path gets answer.
    void setAnswer(const std::string& path, const ServerAnswer& answer);
    // The n-th request gets sequence[n], later ones get then.
    void setSequence(const std::string& path, const std::vector<ServerAnswer>& sequence,
                     const ServerAnswer& then = ServerAnswer());
    // The n-th request gets statuses[n] (200: the file), later ones the file.
    void setStatuses(const std::string& path, const std::vector<int>& statuses);
    void clearFaults();

    // The requests answered since the start or the last clearRequests().
    std::vector<ServerRequest> requests() const;
    // How many of them asked for exactly this path (query included).
    std::size_t requestCount(const std::string& path) const;
    // How many connections those requests came over.
    std::size_t connectionCount() const;
    void clearRequests();

    // What the server wrote on stderr (handshake failures and such).
    std::string serverOutput() const;
    // The server's own files (control, request log, output); removed with the object.
    const std::string& workFolder() const { return work_.path(); }

    // Stops the server and waits for it; the destructor does this too.
    void stop();

private:
    bool start(ServerCertificate certificate);
    void writeControl();

    std::string root_;
    TempDir work_;
    ServerProcess process_;
    int stdinPipe_ = -1;
    int port_ = 0;
    std::string origin_;
    std::string startError_;
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> rules_;  // path and its rule as JSON
    std::uint64_t logOffset_ = 0;
};

}  // namespace vesk::test
