#pragma once
// HTTPS transfers through the device's own libcurl, bound at run time.
//
// fetch makes one GET described by a FetchRequest and answers a FetchResult:
// the HTTP status when an exchange completed (whatever its value), else 0
// with the kind of failure and libcurl's detail text. Callers and the retry
// policy decide from the kind and the status, never from the text.
//
// Resuming: with rangeStart N > 0 the body already holds the first N bytes
// and only the rest is asked for ("Range: bytes=N-"). A 206 answer whose
// Content-Range starts at N, names expectedBytes as the total and carries
// exactly the bytes it names is appended; it may end before the body does
// (the caller then asks for the rest). A 200 answer replaces what was held;
// any other status leaves the body as it was (that answer's bytes are
// dropped); a 206 with any other Content-Range, or with more or fewer bytes
// than it names, ends the transfer as wrongRange, the body as it was.
//
// Connections: outside a TransferSession every transfer has a handle, and so
// connections, of its own. While a session is open, the transfers that use
// the session's stop share one handle, and libcurl keeps their connections
// open from one to the next; the session's end closes them.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "catalogue/TransferStop.h"

namespace vesk {

struct FetchRequest {
    std::string url;
    long timeoutMilliseconds = 0;  // the whole transfer, as libcurl's CURLOPT_TIMEOUT_MS
    std::size_t maxBytes = 0;      // the largest body accepted; one byte more fails as tooBig
    // The whole body's size when it is known, else 0: room for it is reserved
    // up front (at most maxBytes), and a resumed answer must name it.
    std::uint64_t expectedBytes = 0;
    // When above 0: the body holds this many bytes already; ask for the rest.
    std::uint64_t rangeStart = 0;
    // When above 0: ask for exactly this many bytes from rangeStart (which
    // may be 0) into an emptied body ("Range: bytes=a-b"). Only a 206 whose
    // Content-Range names that range (and expectedBytes as the total, when
    // given) with that many bytes is taken; any other 200 or 206 ends the
    // transfer at its first byte as wrongRange, the body empty.
    std::uint64_t rangeLength = 0;
    // When above 0: a transfer that receives nothing for this long fails as timedOut.
    long lowSpeedSeconds = 0;
    // When set, a request on it ends the transfer at once (failure stopped),
    // and no transfer starts once it was requested.
    TransferStop* stop = nullptr;
    // Called with each piece added to the body, in order, as it is accepted.
    void (*onData)(const std::uint8_t* data, std::size_t length, void* context) = nullptr;
    void* context = nullptr;
};

enum class FetchFailure {
    none,            // an HTTP exchange completed; see the status
    noLibrary,       // libcurl is missing or incomplete; the detail is the binding error
    initFailed,      // libcurl gave no handle
    stopped,         // the transfer's stop was requested
    tooBig,          // the body went over maxBytes
    noNetwork,       // no way towards any server: no route, no interface, the name not found
    connectFailed,   // the server's address refused the connection or could not be reached
    connectionLost,  // the connection broke: reset, closed early, an empty reply
    timedOut,        // the time limit, or no data for lowSpeedSeconds
    tls,             // the certificate or the TLS set-up was refused
    redirect,        // a redirect that is not allowed (not HTTPS, too many)
    wrongRange,      // a 206 answer that is not the asked-for rest of this body
    other,           // anything else libcurl reported
};

struct FetchResult {
    long status = 0;  // the HTTP status, or 0 when failure is not none
    FetchFailure failure = FetchFailure::none;
    std::string detail;  // why it failed (libcurl's words); empty when failure is none
    int curlCode = 0;
    // The status line of the last answer, even when its body then failed; 0 when none came.
    long answerStatus = 0;
    // Bytes this transfer added to the body (after a 200 that replaced it: all of them).
    std::uint64_t bytesReceived = 0;
    // Real milliseconds from the first of those bytes to the last.
    std::int64_t bodyMilliseconds = 0;
    // The last answer's Content-Range, when it had one: its first byte and the total.
    bool hasContentRange = false;
    std::uint64_t contentRangeStart = 0;
    std::uint64_t contentRangeEnd = 0;  // its last byte
    std::uint64_t contentRangeTotal = 0;
    // The last answer's Retry-After in seconds, or -1 when it had none.
    long retryAfterSeconds = -1;
};

class HttpClient {
public:
    // caBundlePath is handed to libcurl when that file exists.
    explicit HttpClient(std::string caBundlePath);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Binds libcurl on the first call; later calls do nothing.
    void load();
    // One GET into body (see the top of this file).
    FetchResult fetch(const FetchRequest& request, std::vector<std::uint8_t>& body);

    bool isReady();
    std::string loadErrorText();

    // A stoppable transfer has its name looked up by the client itself where
    // libcurl's stop would wait for libcurl's own lookup (no
    // CURLOPT_QUICK_EXIT); after this call, on every libcurl (the testing
    // variant's setting, so that a newer libcurl tests that way too).
    // From any thread.
    void lookUpNamesItself() { ownNameLookup_.store(true, std::memory_order_relaxed); }

    // The names tried, in order, by load(); tests replace them to simulate a
    // device without libcurl or with an incomplete one.
    std::vector<std::string> libraryNames;

private:
    friend class TransferSession;
    struct Api;
    void beginSession(TransferStop* stop);
    void endSession();

    std::mutex mutex_;
    bool tried_ = false;
    bool ready_ = false;
    std::string loadError_;
    void* handle_ = nullptr;
    void* entryPoints_[10] = {};
    std::string caBundlePath_;
    // The open session: how many scopes hold it, whose stop it serves and
    // the handle its transfers share (made at its first transfer).
    int sessionDepth_ = 0;
    TransferStop* sessionStop_ = nullptr;
    void* sessionHandle_ = nullptr;
    // The session's own lookup ("host:port:addresses"), kept for its later transfers.
    std::string sessionLookup_;
    std::atomic<bool> ownNameLookup_{false};
};

}  // namespace vesk
