#include "catalogue/HttpClient.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <time.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <exception>

#include "catalogue/CurlApi.h"
#include "catalogue/HttpClientNameLookup.h"

namespace vesk {

namespace {

const char* const noLibraryText = "This MPC has no network library (libcurl): Vesk Hub cannot work on it yet.";
const char* const incompleteText = "Network library incomplete on this MPC.";
const char* const userAgent = "VeskHub/1.0 (MPC)";

// What the header callback learnt of the answer being received. Every
// status line (a redirect's, an interim one) starts it over.
struct AnswerHeaders {
    long status = 0;
    bool hasContentRange = false;
    std::uint64_t rangeStart = 0;
    std::uint64_t rangeEnd = 0;
    std::uint64_t rangeTotal = 0;
    long retryAfterSeconds = -1;
};

// Where the write sink collects a response, whom it tells, and whether it refused any.
struct SinkContext {
    std::vector<std::uint8_t>& body;
    std::size_t limit;
    const FetchRequest& request;
    AnswerHeaders headers;
    bool decided = false;  // the first byte of the answer was seen
    bool discard = false;  // an answer whose bytes must not touch the held ones
    bool overflow = false;
    bool wrongRange = false;
    std::uint64_t received = 0;
    std::chrono::steady_clock::time_point firstByte{};
    std::chrono::steady_clock::time_point lastByte{};
};

bool startsWithNoCase(const std::string& line, const char* prefix) {
    std::size_t i = 0;
    for (; prefix[i] != '\0'; ++i) {
        if (i >= line.size()) return false;
        if (std::tolower(static_cast<unsigned char>(line[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

bool readNumber(const std::string& text, std::size_t& at, std::uint64_t& value) {
    const std::size_t begin = at;
    value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        const std::uint64_t digit = static_cast<std::uint64_t>(text[at] - '0');
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
        ++at;
    }
    return at > begin;
}

// "bytes a-b/total": the first byte and the total; "*" as total is refused.
void readContentRange(const std::string& value, AnswerHeaders& headers) {
    std::size_t at = 0;
    while (at < value.size() && value[at] == ' ') ++at;
    if (value.compare(at, 6, "bytes ") != 0) return;
    at += 6;
    std::uint64_t first = 0, last = 0, total = 0;
    if (!readNumber(value, at, first) || at >= value.size() || value[at++] != '-') return;
    if (!readNumber(value, at, last) || at >= value.size() || value[at++] != '/') return;
    if (!readNumber(value, at, total) || last < first || last >= total) return;
    headers.hasContentRange = true;
    headers.rangeStart = first;
    headers.rangeEnd = last;
    headers.rangeTotal = total;
}

// Seconds, or an HTTP date (taken as seconds from now).
void readRetryAfter(const std::string& value, AnswerHeaders& headers) {
    std::size_t at = 0;
    while (at < value.size() && value[at] == ' ') ++at;
    std::uint64_t seconds = 0;
    std::size_t end = at;
    if (readNumber(value, end, seconds)) {
        headers.retryAfterSeconds = seconds > 86400 ? 86400 : static_cast<long>(seconds);
        return;
    }
    struct tm when {};
    const char* rest = strptime(value.c_str() + at, "%a, %d %b %Y %H:%M:%S GMT", &when);
    if (rest == nullptr) return;
    const time_t then = timegm(&when);
    const time_t now = time(nullptr);
    headers.retryAfterSeconds = then > now ? static_cast<long>(then - now < 86400 ? then - now : 86400) : 0;
}

std::size_t headerSink(char* data, std::size_t size, std::size_t count, void* context) {
    auto& sink = *static_cast<SinkContext*>(context);
    const std::size_t n = size * count;
    try {
        std::string line(data, n);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (startsWithNoCase(line, "HTTP/")) {
            sink.headers = AnswerHeaders();
            const std::size_t blank = line.find(' ');
            if (blank != std::string::npos) sink.headers.status = std::strtol(line.c_str() + blank + 1, nullptr, 10);
        } else if (startsWithNoCase(line, "content-range:")) {
            readContentRange(line.substr(14), sink.headers);
        } else if (startsWithNoCase(line, "retry-after:")) {
            readRetryAfter(line.substr(12), sink.headers);
        }
    } catch (const std::exception&) {
        // A header that cannot be looked at is one not known: the answer is judged without it.
    }
    return n;
}

// At an answer's first byte: where its bytes go. Without a range every answer
// fills the emptied body, as before; a resumed one joins the held bytes only
// when it is exactly their continuation.
bool decideAnswer(SinkContext& sink) {
    sink.decided = true;
    const AnswerHeaders& headers = sink.headers;
    if (sink.request.rangeLength > 0) {
        if (headers.status != 200 && headers.status != 206) {
            sink.discard = true;
            return true;
        }
        const std::uint64_t last = sink.request.rangeStart + sink.request.rangeLength - 1;
        const bool total = sink.request.expectedBytes == 0 || headers.rangeTotal == sink.request.expectedBytes;
        if (headers.status == 206 && headers.hasContentRange && headers.rangeStart == sink.request.rangeStart &&
            headers.rangeEnd == last && total)
            return true;
        // A whole file or another range: none of its bytes are wanted.
        sink.wrongRange = true;
        return false;
    }
    if (sink.request.rangeStart == 0) return true;
    if (headers.status == 206) {
        if (headers.hasContentRange && headers.rangeStart == sink.request.rangeStart &&
            headers.rangeTotal == sink.request.expectedBytes)
            return true;
        sink.wrongRange = true;
        return false;
    }
    if (headers.status == 200) {
        sink.body.clear();
        return true;
    }
    sink.discard = true;
    return true;
}

std::size_t writeSink(char* data, std::size_t size, std::size_t count, void* context) {
    auto& sink = *static_cast<SinkContext*>(context);
    const std::size_t n = size * count;
    if (!sink.decided && !decideAnswer(sink)) return 0;  // libcurl ends the transfer with a write error
    if (sink.discard) return n;
    // Compared as room left so that the sum cannot wrap around.
    if (n > sink.limit - sink.body.size()) {
        sink.overflow = true;
        return 0;
    }
    // More than a vector can ever hold is refused before the end of the data
    // is even computed: that pointer would lie beyond any object.
    if (n > sink.body.max_size() - sink.body.size()) return 0;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
    // An exception must not unwind through libcurl's C frames: memory that
    // runs out fails this transfer instead of ending the host's process.
    try {
        sink.body.insert(sink.body.end(), bytes, bytes + n);
    } catch (const std::exception&) {
        return 0;
    }
    sink.lastByte = std::chrono::steady_clock::now();
    if (sink.received == 0) sink.firstByte = sink.lastByte;
    sink.received += n;
    if (sink.request.onData != nullptr) sink.request.onData(bytes, n, sink.request.context);
    return n;
}

FetchFailure failureOf(int code) {
    switch (code) {
        case curl::errUnsupportedProtocol:
        case curl::errTooManyRedirects: return FetchFailure::redirect;
        case curl::errCouldntResolveProxy:
        case curl::errCouldntResolveHost: return FetchFailure::noNetwork;
        case curl::errCouldntConnect: return FetchFailure::connectFailed;
        case curl::errHttp2:
        case curl::errPartialFile:
        case curl::errGotNothing:
        case curl::errSendError:
        case curl::errRecvError:
        case curl::errHttp2Stream:
        // A connection dropped during the handshake; a refused certificate has codes of its own.
        case curl::errSslConnectError: return FetchFailure::connectionLost;
        case curl::errOperationTimedOut: return FetchFailure::timedOut;
        case 51:
        case 53:
        case 54:
        case 58:
        case 59:
        case 60:
        case 64:
        case 66:
        case 77:
        case 80:
        case 82:
        case 83:
        case 90:
        case 91: return FetchFailure::tls;
        default: return FetchFailure::other;
    }
}

// A connect that failed for want of a route or an address of our own finds
// no network at all; one that was refused, or went unanswered, found the
// server's address and no server.
bool noRouteOut(int osError) { return osError == ENETUNREACH || osError == ENETDOWN || osError == EADDRNOTAVAIL; }

// Reserves room for the body when the caller expects its size. Without the
// room the body still grows as it arrives, so a failed reservation is no error.
void reserveBody(std::vector<std::uint8_t>& body, std::uint64_t expectedBytes, std::size_t maxBytes) {
    const std::size_t room = expectedBytes < maxBytes ? static_cast<std::size_t>(expectedBytes) : maxBytes;
    if (room <= body.capacity()) return;
    try {
        body.reserve(room);
    } catch (const std::exception&) {
    }
}

// A requested stop ends the transfer at libcurl's next look at its progress.
int stopOnRequest(void* stop, std::int64_t, std::int64_t, std::int64_t, std::int64_t) {
    return static_cast<TransferStop*>(stop)->requested() ? 1 : 0;
}

int adoptSocket(void* stop, int socket, int) {
    return static_cast<TransferStop*>(stop)->adopt(socket) ? curl::sockOptOk : curl::sockOptError;
}

int releaseSocket(void* stop, int socket) { return static_cast<TransferStop*>(stop)->release(socket); }

const char* const stoppedText = "transfer stopped";

// libcurl's limit for setting up a connection, the name lookup included.
constexpr long kConnectLimitMs = 10000;

// libcurl's global set-up is not safe from two threads at once before
// version 7.84, and every hub of the process binds the same library: it runs
// once per library, under a lock of the whole process.
void initialiseOnce(void* library, curl::GlobalInitFunction globalInit) {
    static std::mutex lock;
    static std::vector<void*> initialised;
    std::lock_guard<std::mutex> guard(lock);
    for (void* done : initialised)
        if (done == library) return;
    globalInit(curl::globalAll);
    initialised.push_back(library);
}

}  // namespace

// The entry points in the order they are looked up.
struct HttpClient::Api {
    enum Index {
        globalInit,
        easyInit,
        easySetopt,
        easyPerform,
        easyGetinfo,
        easyCleanup,
        easyStrerror,
        easyReset,
        slistAppend,
        slistFreeAll,
        count
    };
    static constexpr std::array<const char*, count> names = {
        "curl_global_init",  "curl_easy_init",     "curl_easy_setopt", "curl_easy_perform", "curl_easy_getinfo",
        "curl_easy_cleanup", "curl_easy_strerror", "curl_easy_reset",  "curl_slist_append", "curl_slist_free_all",
    };
    // Without curl_easy_reset a handle cannot be cleared for the next
    // transfer, so each transfer then has its own. Without the list
    // functions the client cannot hand libcurl addresses: libcurl looks
    // every name up itself.
    static constexpr std::array<bool, count> required = {false, true,  true,  true,  true,
                                                         true,  false, false, false, false};

    template <typename Function>
    static Function get(void* const (&entryPoints)[10], Index index) {
        return reinterpret_cast<Function>(entryPoints[index]);
    }
};

HttpClient::HttpClient(std::string caBundlePath)
    : libraryNames{"libcurl.so.4", "/usr/lib/libcurl.so.4", "/lib/libcurl.so.4", "libcurl.so"},
      caBundlePath_(std::move(caBundlePath)) {
    static_assert(Api::count == sizeof(entryPoints_) / sizeof(entryPoints_[0]), "entry point table size");
}

void HttpClient::load() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (tried_) return;
    tried_ = true;

    for (const std::string& name : libraryNames) {
        handle_ = dlopen(name.c_str(), RTLD_NOW);
        if (handle_ != nullptr) break;
    }
    if (handle_ == nullptr) {
        loadError_ = noLibraryText;
        return;
    }

    for (int i = 0; i < Api::count; ++i) entryPoints_[i] = dlsym(handle_, Api::names[i]);
    for (int i = 0; i < Api::count; ++i) {
        if (Api::required[i] && entryPoints_[i] == nullptr) {
            // The handle stays open: the binding is never retried or undone.
            loadError_ = incompleteText;
            return;
        }
    }

    if (auto globalInit = Api::get<curl::GlobalInitFunction>(entryPoints_, Api::globalInit))
        initialiseOnce(handle_, globalInit);
    ready_ = true;
}

bool HttpClient::isReady() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ready_;
}

std::string HttpClient::loadErrorText() {
    std::lock_guard<std::mutex> lock(mutex_);
    return loadError_;
}

HttpClient::~HttpClient() {
    if (sessionHandle_ != nullptr) Api::get<curl::EasyCleanupFunction>(entryPoints_, Api::easyCleanup)(sessionHandle_);
}

void HttpClient::beginSession(TransferStop* stop) {
    if (sessionDepth_++ == 0) sessionStop_ = stop;
}

void HttpClient::endSession() {
    if (sessionDepth_ == 0 || --sessionDepth_ > 0) return;
    // The close-socket callback set by the last transfer is still in place:
    // the stop hears of every connection this closes.
    if (sessionHandle_ != nullptr) Api::get<curl::EasyCleanupFunction>(entryPoints_, Api::easyCleanup)(sessionHandle_);
    sessionHandle_ = nullptr;
    sessionStop_ = nullptr;
    sessionLookup_.clear();
}

FetchResult HttpClient::fetch(const FetchRequest& request, std::vector<std::uint8_t>& body) {
    FetchResult result;
    // A range is asked for only when the body holds exactly the bytes before it.
    const bool bounded = request.rangeLength > 0 && request.rangeStart <= UINT64_MAX - request.rangeLength;
    const bool resuming =
        !bounded && request.rangeStart > 0 && request.rangeStart == body.size() && request.expectedBytes > 0;
    if (!resuming) body.clear();
    if (request.rangeLength > 0 && !bounded) {
        result.failure = FetchFailure::wrongRange;
        result.detail = "a range past the end of any file";
        return result;
    }

    load();
    if (!isReady()) {
        result.failure = FetchFailure::noLibrary;
        result.detail = loadErrorText();
        return result;
    }
    if (request.stop != nullptr && request.stop->requested()) {
        result.failure = FetchFailure::stopped;
        result.detail = stoppedText;
        return result;
    }

    const auto easyInit = Api::get<curl::EasyInitFunction>(entryPoints_, Api::easyInit);
    const auto setopt = Api::get<curl::EasySetoptFunction>(entryPoints_, Api::easySetopt);
    const auto perform = Api::get<curl::EasyPerformFunction>(entryPoints_, Api::easyPerform);
    const auto getinfo = Api::get<curl::EasyGetinfoFunction>(entryPoints_, Api::easyGetinfo);
    const auto cleanup = Api::get<curl::EasyCleanupFunction>(entryPoints_, Api::easyCleanup);
    const auto strerror = Api::get<curl::EasyStrerrorFunction>(entryPoints_, Api::easyStrerror);
    const auto reset = Api::get<curl::EasyResetFunction>(entryPoints_, Api::easyReset);

    // The session's handle keeps its connections from one transfer to the
    // next; its options are cleared so nothing of the last transfer leaks in.
    const bool shared = sessionDepth_ > 0 && reset != nullptr && request.stop == sessionStop_;
    void* handle = nullptr;
    if (shared && sessionHandle_ != nullptr) {
        handle = sessionHandle_;
        reset(handle);
    } else {
        handle = easyInit();
        if (handle == nullptr) {
            result.failure = FetchFailure::initFailed;
            result.detail = "curl init failed";
            return result;
        }
        if (shared) sessionHandle_ = handle;
    }

    char errorBuffer[curl::errorSize] = {};
    void* resolveList = nullptr;
    if (!resuming) reserveBody(body, bounded ? request.rangeLength : request.expectedBytes, request.maxBytes);
    SinkContext sink{body, request.maxBytes, request, AnswerHeaders(), false, false, false, false, 0};
    const curl::WriteFunction sinkFunction = &writeSink;
    const curl::HeaderFunction headerFunction = &headerSink;
    const std::string range = bounded ? std::to_string(request.rangeStart) + "-" +
                                            std::to_string(request.rangeStart + request.rangeLength - 1)
                              : resuming ? std::to_string(request.rangeStart) + "-"
                                         : std::string();

    // Peer and host-name verification stay at libcurl's defaults, which are on.
    setopt(handle, curl::optUrl, request.url.c_str());
    setopt(handle, curl::optNoSignal, 1L);
    // Redirects only to HTTPS: a plain hop would show the network what is
    // installed. A libcurl that cannot restrict them follows none.
    const bool httpsOnly = setopt(handle, curl::optRedirProtocols, curl::protoHttps) == curl::ok;
    setopt(handle, curl::optFollowLocation, httpsOnly ? 1L : 0L);
    setopt(handle, curl::optMaxRedirs, 5L);
    setopt(handle, curl::optConnectTimeout, kConnectLimitMs / 1000);
    setopt(handle, curl::optTimeoutMs, request.timeoutMilliseconds);
    setopt(handle, curl::optUserAgent, userAgent);
    setopt(handle, curl::optErrorBuffer, errorBuffer);
    setopt(handle, curl::optWriteFunction, sinkFunction);
    setopt(handle, curl::optWriteData, static_cast<void*>(&sink));
    struct stat caStat;
    if (stat(caBundlePath_.c_str(), &caStat) == 0) setopt(handle, curl::optCaInfo, caBundlePath_.c_str());
    setopt(handle, curl::optHeaderFunction, headerFunction);
    setopt(handle, curl::optHeaderData, static_cast<void*>(&sink));
    if (!range.empty()) setopt(handle, curl::optRange, range.c_str());
    if (request.lowSpeedSeconds > 0) {
        setopt(handle, curl::optLowSpeedLimit, 1L);
        setopt(handle, curl::optLowSpeedTime, request.lowSpeedSeconds);
    }
    if (request.stop != nullptr) {
        const curl::XferInfoFunction progress = &stopOnRequest;
        const curl::SockOptFunction opened = &adoptSocket;
        const curl::CloseSocketFunction closing = &releaseSocket;
        void* const stop = static_cast<void*>(request.stop);
        setopt(handle, curl::optNoProgress, 0L);
        setopt(handle, curl::optXferInfoFunction, progress);
        setopt(handle, curl::optXferInfoData, stop);
        setopt(handle, curl::optSockOptFunction, opened);
        setopt(handle, curl::optSockOptData, stop);
        setopt(handle, curl::optCloseSocketFunction, closing);
        setopt(handle, curl::optCloseSocketData, stop);
        // A stop in a name lookup ends the transfer at once: libcurl leaves
        // its resolver thread to finish the lookup on its own instead of
        // waiting for it. An older libcurl refuses the option and would wait:
        // there the name is looked up here, and libcurl is given the addresses.
        const bool quickExit = setopt(handle, curl::optQuickExit, 1L) == curl::ok;
        const auto append = Api::get<curl::SlistAppendFunction>(entryPoints_, Api::slistAppend);
        std::string host, port;
        if ((!quickExit || ownNameLookup_.load(std::memory_order_relaxed)) && append != nullptr &&
            Api::get<curl::SlistFreeAllFunction>(entryPoints_, Api::slistFreeAll) != nullptr &&
            nameToLookUp(request.url, host, port)) {
            const std::string key = host + ":" + port + ":";
            std::string entry = shared && sessionLookup_.compare(0, key.size(), key) == 0 ? sessionLookup_ : "";
            if (entry.empty()) {
                // libcurl's connect limit covers the lookup; so does the transfer's.
                long limit = kConnectLimitMs;
                if (request.timeoutMilliseconds > 0 && request.timeoutMilliseconds < limit)
                    limit = request.timeoutMilliseconds;
                const NameLookupAnswer answer = lookUpName(host, port, std::chrono::milliseconds(limit), *request.stop);
                const long waited = static_cast<long>(answer.waited.count());
                if (answer.outcome == NameLookupOutcome::found) {
                    entry = key + answer.addresses;
                    if (shared) sessionLookup_ = entry;
                    if (request.timeoutMilliseconds > 0)
                        setopt(handle, curl::optTimeoutMs, std::max(1L, request.timeoutMilliseconds - waited));
                    setopt(handle, curl::optConnectTimeoutMs, std::max(1L, kConnectLimitMs - waited));
                } else if (answer.outcome != NameLookupOutcome::noThread) {
                    // libcurl's own words and codes for the same ends.
                    if (answer.outcome == NameLookupOutcome::stopped) {
                        result.failure = FetchFailure::stopped;
                        result.detail = stoppedText;
                    } else if (answer.outcome == NameLookupOutcome::timedOut) {
                        result.failure = FetchFailure::timedOut;
                        result.curlCode = curl::errOperationTimedOut;
                        result.detail = "Resolving timed out after " + std::to_string(waited) + " milliseconds";
                    } else {
                        result.failure = FetchFailure::noNetwork;
                        result.curlCode = curl::errCouldntResolveHost;
                        result.detail = "Could not resolve host: " + host;
                    }
                    if (handle != sessionHandle_) cleanup(handle);
                    return result;
                }
            }
            if (!entry.empty()) {
                resolveList = append(nullptr, entry.c_str());
                if (resolveList != nullptr) setopt(handle, curl::optResolve, resolveList);
            }
        }
    }

    const int code = perform(handle);
    if (resolveList != nullptr) {
        // Not left in the handle: the session's next transfer resets it anyway.
        setopt(handle, curl::optResolve, static_cast<void*>(nullptr));
        Api::get<curl::SlistFreeAllFunction>(entryPoints_, Api::slistFreeAll)(resolveList);
    }
    long status = 0;
    getinfo(handle, curl::infoResponseCode, &status);
    result.curlCode = code;
    result.answerStatus = sink.headers.status;
    result.bytesReceived = sink.discard ? 0 : sink.received;
    result.hasContentRange = sink.headers.hasContentRange;
    result.contentRangeStart = sink.headers.rangeStart;
    result.contentRangeEnd = sink.headers.rangeEnd;
    result.contentRangeTotal = sink.headers.rangeTotal;
    result.retryAfterSeconds = sink.headers.retryAfterSeconds;
    if (sink.received > 0)
        result.bodyMilliseconds =
            std::chrono::duration_cast<std::chrono::milliseconds>(sink.lastByte - sink.firstByte).count();

    if (code != curl::ok) {
        if (request.stop != nullptr && request.stop->requested()) {
            result.failure = FetchFailure::stopped;
            result.detail = stoppedText;
        } else {
            result.failure = sink.overflow                        ? FetchFailure::tooBig
                             : sink.wrongRange                    ? FetchFailure::wrongRange
                             : code == curl::errAbortedByCallback ? FetchFailure::stopped
                                                                  : failureOf(code);
            if (result.failure == FetchFailure::connectFailed) {
                long osError = 0;
                if (getinfo(handle, curl::infoOsErrno, &osError) == curl::ok && noRouteOut(static_cast<int>(osError)))
                    result.failure = FetchFailure::noNetwork;
            }
            if (sink.overflow) {
                result.detail = "file too big";
            } else if (sink.wrongRange) {
                result.detail = "wrong Content-Range";
            } else if (errorBuffer[0] != '\0') {
                errorBuffer[sizeof(errorBuffer) - 1] = '\0';
                result.detail = errorBuffer;
            } else if (strerror != nullptr) {
                const char* text = strerror(code);
                result.detail = text != nullptr ? text : "network error";
            } else {
                result.detail = "network error";
            }
        }
    } else if ((resuming || bounded) && status == 206 && !sink.discard &&
               !(sink.headers.hasContentRange &&
                 sink.received == sink.headers.rangeEnd - sink.headers.rangeStart + 1)) {
        // The answer's bytes are not the piece its Content-Range names.
        body.resize(bounded ? 0 : static_cast<std::size_t>(request.rangeStart));
        result.bytesReceived = 0;
        result.failure = FetchFailure::wrongRange;
        result.detail = "wrong Content-Range";
    } else {
        result.status = status;
        // An empty 200 answer to a range request still replaces what was held.
        if (resuming && !sink.decided && status == 200) body.clear();
    }

    if (handle != sessionHandle_) cleanup(handle);
    return result;
}

}  // namespace vesk
