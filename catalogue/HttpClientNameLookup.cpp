#include "catalogue/HttpClientNameLookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/KeepLoaded.h"

namespace vesk {

namespace {

// What the transfer and the looking thread share; the last of the two frees it.
struct LookupBlock {
    std::string host;
    std::string port;
    std::mutex mutex;
    TransferStop* waiter = nullptr;  // under mutex: cleared by a transfer that stops waiting
    std::atomic<bool> done{false};
    bool found = false;     // under mutex
    std::string addresses;  // under mutex
};

std::string addressesOf(const addrinfo* list) {
    std::string addresses;
    for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        std::string address;
        if (entry->ai_family == AF_INET &&
            inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr, text, sizeof text))
            address = text;
        else if (entry->ai_family == AF_INET6 &&
                 inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(entry->ai_addr)->sin6_addr, text,
                           sizeof text))
            address = std::string("[") + text + "]";
        if (address.empty() || ("," + addresses + ",").find("," + address + ",") != std::string::npos) continue;
        if (!addresses.empty()) addresses += ',';
        addresses += address;
    }
    return addresses;
}

void runLookup(const std::shared_ptr<LookupBlock>& block) {
    pthread_setname_np(pthread_self(), "vesk-lookup");
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    std::string addresses;
    if (getaddrinfo(block->host.c_str(), block->port.c_str(), &hints, &list) == 0) {
        // Nothing may leave this thread: an address list that cannot be held is none found.
        try {
            addresses = addressesOf(list);
        } catch (const std::exception&) {
            addresses.clear();
        }
        freeaddrinfo(list);
    }
    std::lock_guard<std::mutex> lock(block->mutex);
    block->found = !addresses.empty();
    block->addresses.swap(addresses);
    block->done.store(true, std::memory_order_release);
    if (block->waiter != nullptr) block->waiter->wake();
}

}  // namespace

bool nameToLookUp(const std::string& url, std::string& host, std::string& port) {
    const std::size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos) return false;
    const std::string scheme = url.substr(0, schemeEnd);
    const std::size_t begin = schemeEnd + 3;
    std::size_t end = url.find_first_of("/?#", begin);
    if (end == std::string::npos) end = url.size();
    std::string authority = url.substr(begin, end - begin);
    const std::size_t at = authority.rfind('@');
    if (at != std::string::npos) authority.erase(0, at + 1);
    // "[...]" is an IPv6 address: nothing to look up.
    if (authority.empty() || authority[0] == '[') return false;
    const std::size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string::npos) {
        port = authority.substr(colon + 1);
    } else if (scheme == "https") {
        port = "443";
    } else if (scheme == "http") {
        port = "80";
    } else {
        return false;
    }
    if (host.empty() || port.empty() || port.find_first_not_of("0123456789") != std::string::npos) return false;
    in_addr written{};
    return inet_pton(AF_INET, host.c_str(), &written) != 1;
}

NameLookupAnswer lookUpName(const std::string& host, const std::string& port, std::chrono::milliseconds limit,
                            TransferStop& stop) {
    NameLookupAnswer answer;
    const auto start = std::chrono::steady_clock::now();
    std::shared_ptr<LookupBlock> block;
    try {
        block = std::make_shared<LookupBlock>();
        block->host = host;
        block->port = port;
        block->waiter = &stop;
        // The thread may outlive the hub, and the library's close.
        keepThisLibraryLoaded();
        std::thread([block] { runLookup(block); }).detach();
    } catch (const std::exception&) {
        return answer;  // noThread: libcurl looks the name up itself
    }
    stop.waitFor(limit, [&block] { return block->done.load(std::memory_order_acquire); });
    std::lock_guard<std::mutex> lock(block->mutex);
    block->waiter = nullptr;
    answer.waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    if (stop.requested())
        answer.outcome = NameLookupOutcome::stopped;
    else if (!block->done.load(std::memory_order_acquire))
        answer.outcome = NameLookupOutcome::timedOut;
    else if (!block->found)
        answer.outcome = NameLookupOutcome::notFound;
    else {
        answer.outcome = NameLookupOutcome::found;
        answer.addresses = block->addresses;
    }
    return answer;
}

}  // namespace vesk
