#pragma once
// The hub's link to the catalogue server: the HTTP client (with the library
// binding it owns), the stop that ends a running transfer, and the verified
// catalogue held since the last good check.
//
// Threads: the worker makes every transfer and alone reads and replaces the
// held catalogue; the stop may be requested from any thread (the hub's
// destructor does so, on a host thread).
#include <atomic>
#include <string>

#include "catalogue/HttpClient.h"
#include "catalogue/Manifest.h"
#include "catalogue/TransferStop.h"
#include "hub/TrustRecord.h"

namespace vesk {

class HubDisplay;
class HubDrive;
class HubLog;

class CatalogueSession {
public:
    explicit CatalogueSession(std::string caBundlePath) : client_(std::move(caBundlePath)) {}

    HttpClient& client() { return client_; }
    TransferStop& transferStop() { return stop_; }
    // Whether a verified catalogue is held; manifest() is empty until one is.
    [[nodiscard]] bool held() const { return held_; }
    const Manifest& manifest() const { return manifest_; }
    // The trusted key (64 lower-case hex digits) that verified the held
    // catalogue; empty until one is held.
    const std::string& verifiedBy() const { return verifiedBy_; }

    // Binds the network library when it is not bound yet (any thread; once).
    void bindNetworkLibrary();
    // Binds the network library when it is not bound yet, and answers whether
    // the network commands can run; when they cannot, "info" says why.
    [[nodiscard]] bool networkReady(HubDisplay& display);
    // Fetches the catalogue, verifies it and holds it; shows and logs the
    // outcome, and drops downloads the new catalogue no longer offers.
    [[nodiscard]] bool check(HubDisplay& display, const HubDrive& drive, const HubLog& log);
    // The last check ended because its stop was requested, before it had an
    // outcome to show (a stop that came after its outcome cut nothing).
    [[nodiscard]] bool lastCheckCut() const { return lastCheckCut_; }

private:
    // Takes what a verified catalogue teaches (its serial, the keys it
    // retires) into the trust record, on the drive when it can.
    void learnTrust(const Manifest& fresh, std::size_t verifyingKey, const std::vector<std::string>& keyHex,
                    const HubDrive& drive, const HubLog& log);

    HttpClient client_;
    // The bind has been made: later calls cost nothing (any thread).
    std::atomic<bool> bound_{false};
    TransferStop stop_;
    Manifest manifest_;
    std::string verifiedBy_;
    bool held_ = false;
    bool lastCheckCut_ = false;
    // The trust record as this session knows it: what the drive held at the
    // last check and what this session learnt, also when the drive refused it.
    TrustRecord trust_;
};

}  // namespace vesk
