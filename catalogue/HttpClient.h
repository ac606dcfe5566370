#pragma once
// HTTPS transfers through the device's own libcurl, bound at run time.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "catalogue/TransferStop.h"

namespace vesk {

// Optional parts of a transfer; they change how the body is gathered, never
// what fetch answers.
struct FetchOptions {
    // Room reserved for the body before the transfer (at most the size
    // limit), so a body of known size is neither grown nor copied on the way.
    // 0 reserves nothing; a reservation that cannot be had is skipped.
    std::size_t expectedBytes = 0;
    // Called with each piece of the body, in order, as it is accepted, so the
    // caller can work on it while the rest is still on its way.
    void (*onData)(const std::uint8_t* data, std::size_t length, void* context) = nullptr;
    void* context = nullptr;
    // When set, a request on it ends the transfer at once: fetch then
    // answers 0 with the error "transfer stopped", and starts none once it
    // was requested.
    TransferStop* stop = nullptr;
};

class HttpClient {
public:
    // caBundlePath is handed to libcurl when that file exists.
    explicit HttpClient(std::string caBundlePath);
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Binds libcurl on the first call; later calls do nothing.
    void load();
    // One GET into body. Answers the HTTP status, or 0 with error filled.
    long fetch(const std::string& url, std::vector<std::uint8_t>& body, std::string& error, long timeoutSeconds,
               std::size_t maxBytes);
    long fetch(const std::string& url, std::vector<std::uint8_t>& body, std::string& error, long timeoutSeconds,
               std::size_t maxBytes, const FetchOptions& options);

    bool isReady();
    std::string loadErrorText();

    // The names tried, in order, by load(); tests replace them to simulate a
    // device without libcurl or with an incomplete one.
    std::vector<std::string> libraryNames;

private:
    struct Api;
    std::mutex mutex_;
    bool tried_ = false;
    bool ready_ = false;
    std::string loadError_;
    void* handle_ = nullptr;
    void* entryPoints_[7] = {};
    std::string caBundlePath_;
};

}  // namespace vesk
