#include "catalogue/HttpClient.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <array>
#include <exception>

#include "catalogue/CurlApi.h"

namespace vesk {

namespace {

const char* const noLibraryText = "This MPC has no network library (libcurl): Vesk Hub cannot work on it yet.";
const char* const incompleteText = "Network library incomplete on this MPC.";
const char* const userAgent = "VeskHub/1.0 (MPC)";

// Where the write sink collects a response, whom it tells, and whether it refused any.
struct SinkContext {
    std::vector<std::uint8_t>& body;
    std::size_t limit;
    const FetchOptions& options;
    bool overflow;
};

std::size_t writeSink(char* data, std::size_t size, std::size_t count, void* context) {
    auto& sink = *static_cast<SinkContext*>(context);
    const std::size_t n = size * count;
    // Compared as room left so that the sum cannot wrap around.
    if (n > sink.limit - sink.body.size()) {
        sink.overflow = true;
        return 0;  // libcurl ends the transfer with a write error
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
    if (sink.options.onData != nullptr) sink.options.onData(bytes, n, sink.options.context);
    return n;
}

// Reserves room for the body when the caller expects its size. Without the
// room the body still grows as it arrives, so a failed reservation is no error.
void reserveBody(std::vector<std::uint8_t>& body, std::size_t expectedBytes, std::size_t maxBytes) {
    const std::size_t room = expectedBytes < maxBytes ? expectedBytes : maxBytes;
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
    enum Index { globalInit, easyInit, easySetopt, easyPerform, easyGetinfo, easyCleanup, easyStrerror, count };
    static constexpr std::array<const char*, count> names = {
        "curl_global_init",  "curl_easy_init",    "curl_easy_setopt",  "curl_easy_perform",
        "curl_easy_getinfo", "curl_easy_cleanup", "curl_easy_strerror",
    };
    static constexpr std::array<bool, count> required = {false, true, true, true, true, true, false};

    template <typename Function>
    static Function get(void* const (&entryPoints)[7], Index index) {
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

long HttpClient::fetch(const std::string& url, std::vector<std::uint8_t>& body, std::string& error,
                       long timeoutSeconds, std::size_t maxBytes) {
    return fetch(url, body, error, timeoutSeconds, maxBytes, FetchOptions());
}

long HttpClient::fetch(const std::string& url, std::vector<std::uint8_t>& body, std::string& error,
                       long timeoutSeconds, std::size_t maxBytes, const FetchOptions& options) {
    body.clear();
    error.clear();

    load();
    if (!isReady()) {
        error = loadErrorText();
        return 0;
    }
    if (options.stop != nullptr && options.stop->requested()) {
        error = stoppedText;
        return 0;
    }

    const auto easyInit = Api::get<curl::EasyInitFunction>(entryPoints_, Api::easyInit);
    const auto setopt = Api::get<curl::EasySetoptFunction>(entryPoints_, Api::easySetopt);
    const auto perform = Api::get<curl::EasyPerformFunction>(entryPoints_, Api::easyPerform);
    const auto getinfo = Api::get<curl::EasyGetinfoFunction>(entryPoints_, Api::easyGetinfo);
    const auto cleanup = Api::get<curl::EasyCleanupFunction>(entryPoints_, Api::easyCleanup);
    const auto strerror = Api::get<curl::EasyStrerrorFunction>(entryPoints_, Api::easyStrerror);

    void* handle = easyInit();
    if (handle == nullptr) {
        error = "curl init failed";
        return 0;
    }

    char errorBuffer[curl::errorSize] = {};
    reserveBody(body, options.expectedBytes, maxBytes);
    SinkContext sink{body, maxBytes, options, false};
    const curl::WriteFunction sinkFunction = &writeSink;

    // Peer and host-name verification stay at libcurl's defaults, which are on.
    setopt(handle, curl::optUrl, url.c_str());
    setopt(handle, curl::optNoSignal, 1L);
    // Redirects only to HTTPS: a plain hop would show the network what is
    // installed. A libcurl that cannot restrict them follows none.
    const bool httpsOnly = setopt(handle, curl::optRedirProtocols, curl::protoHttps) == curl::ok;
    setopt(handle, curl::optFollowLocation, httpsOnly ? 1L : 0L);
    setopt(handle, curl::optMaxRedirs, 5L);
    setopt(handle, curl::optConnectTimeout, 10L);
    setopt(handle, curl::optTimeout, timeoutSeconds);
    setopt(handle, curl::optUserAgent, userAgent);
    setopt(handle, curl::optErrorBuffer, errorBuffer);
    setopt(handle, curl::optWriteFunction, sinkFunction);
    setopt(handle, curl::optWriteData, static_cast<void*>(&sink));
    struct stat caStat;
    if (stat(caBundlePath_.c_str(), &caStat) == 0) setopt(handle, curl::optCaInfo, caBundlePath_.c_str());
    if (options.stop != nullptr) {
        const curl::XferInfoFunction progress = &stopOnRequest;
        const curl::SockOptFunction opened = &adoptSocket;
        const curl::CloseSocketFunction closing = &releaseSocket;
        void* const stop = static_cast<void*>(options.stop);
        setopt(handle, curl::optNoProgress, 0L);
        setopt(handle, curl::optXferInfoFunction, progress);
        setopt(handle, curl::optXferInfoData, stop);
        setopt(handle, curl::optSockOptFunction, opened);
        setopt(handle, curl::optSockOptData, stop);
        setopt(handle, curl::optCloseSocketFunction, closing);
        setopt(handle, curl::optCloseSocketData, stop);
    }

    const int result = perform(handle);
    long status = 0;
    getinfo(handle, curl::infoResponseCode, &status);

    if (result != curl::ok) {
        if (options.stop != nullptr && options.stop->requested()) {
            error = stoppedText;
        } else if (sink.overflow) {
            error = "file too big";
        } else if (errorBuffer[0] != '\0') {
            errorBuffer[sizeof(errorBuffer) - 1] = '\0';
            error = errorBuffer;
        } else if (strerror != nullptr) {
            const char* text = strerror(result);
            error = text != nullptr ? text : "network error";
        } else {
            error = "network error";
        }
    }

    cleanup(handle);
    return result == curl::ok ? status : 0;
}

}  // namespace vesk
