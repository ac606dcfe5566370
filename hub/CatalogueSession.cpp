// Fetching, verifying and taking the catalogue.
#include "hub/CatalogueSession.h"
#include "hub/Messages.h"

#include "base/Crypto.h"
#include "base/Hex.h"
#include "catalogue/ManifestLayout.h"
#include "catalogue/ManifestVerify.h"
#include "config/Settings.h"
#include "hub/DriveTidying.h"
#include "hub/ExitStop.h"
#include "hub/HubDisplay.h"
#include "hub/HubDrive.h"
#include "hub/HubLog.h"
#include "hub/Outcome.h"
#include "hub/RetryReport.h"
#include "hub/Terms.h"

namespace vesk {

void CatalogueSession::bindNetworkLibrary() {
    if (bound_.load(std::memory_order_acquire)) return;
    // The settings a check reads are made first, so that exit destroys them
    // only after the exit stop has run.
    (void)serverOrigin();
    (void)serverHost();
    (void)manifestPublicKeys();
    (void)guideText();
    if (ownNameLookupForTesting()) client_.lookUpNamesItself();
    // libcurl's set-up registers the TLS libraries' exit clean-up: the
    // workers' exit stop must run before it, and no bind may start once an
    // exit has begun (the hub then stops; nothing is bound for it).
    if (ExitStop::bindNetworkLibrary([this] { client_.load(); })) bound_.store(true, std::memory_order_release);
}

bool CatalogueSession::networkReady(HubDisplay& display) {
    bindNetworkLibrary();
    std::string cryptoError;
    if (!cryptoReady(cryptoError)) {
        // No signature could be trusted: the network commands refuse.
        display.setText(kInfo, messages::cryptoFailed(cryptoError));
        return false;
    }
    if (!client_.isReady()) {
        display.setText(kInfo, client_.loadErrorText());
        return false;
    }
    return true;
}

bool CatalogueSession::check(HubDisplay& display, const HubDrive& drive, const HubLog& log) {
    lastCheckCut_ = false;
    display.setText(kInfo, messages::checking(serverHost()));

    std::vector<std::uint8_t> body;
    FetchRequest request;
    request.url = serverOrigin() + "/api/hub/manifest";
    request.timeoutMilliseconds = transferTimeLimitMs(20);
    request.maxBytes = kMaxManifestBytes;
    request.stop = &stop_;
    RetryReport report(display, log, "manifest", messages::checking(serverHost()));
    const FetchResult result = fetchResumable(client_, request, body, checkRetrySettings(), &report);
    const long status = result.status;
    const std::string& error = result.detail;

    if (status == 200) {
        std::string text(body.begin(), body.end());
        // What earlier catalogues taught, on the drive (perhaps by another
        // hub of this drive) and in this session.
        mergeTrustRecord(trust_, readTrustRecord(drive.hubFolder()));
        const std::vector<std::array<std::uint8_t, 32>>& keys = manifestPublicKeys();
        std::vector<std::string> keyHex;
        std::vector<bool> retired;
        for (const std::array<std::uint8_t, 32>& key : keys) {
            keyHex.push_back(toHex(key.data(), key.size()));
            retired.push_back(isRetired(trust_, keyHex.back()));
        }

        std::string signedBody;
        ManifestKeyMatch match;
        Manifest fresh;
        const bool verified = verifyManifestKeys(text, keys, retired, signedBody, match);
        if (!verified && match.retiredOnly) {
            tellOutcome(display, log, messages::catalogueRetiredKey(serverHost()),
                        messages::logCatalogueRetiredKey(keyHex[match.retiredIndex].substr(0, 8)));
            return false;
        }
        if (!verified || !parseManifest(signedBody, fresh) || fresh.site != serverOrigin()) {
            tellOutcome(display, log, messages::catalogueNotVerified(serverHost()), messages::logCatalogueRefused);
            return false;
        }
        // A catalogue kept and served again would hide every update since;
        // held to the serials of its own key and the keys after it.
        std::uint64_t floor = 0;
        if (serialFloor(trust_, match.keyIndex, keyHex, floor) && (!fresh.hasSerial || fresh.serial < floor)) {
            tellOutcome(display, log, messages::catalogueOlder(serverHost()),
                        messages::logCatalogueOlder(fresh.hasSerial ? std::to_string(fresh.serial) : "none", floor));
            return false;
        }
        learnTrust(fresh, match.keyIndex, keyHex, drive, log);
        manifest_ = fresh;
        verifiedBy_ = keyHex[match.keyIndex];
        held_ = true;
        log.write(messages::logCatalogueTaken(manifest_.date, keyHex[match.keyIndex].substr(0, 8)));
        dropUnofferedDownloads(drive, log, manifest_);
        return true;
    }

    // Closing the hub cut the check short: nothing went wrong with the
    // network, and nobody is left to read a message.
    if (status != 200 && stop_.requested()) {
        lastCheckCut_ = true;
        return false;
    }
    tellOutcome(display, log,
                status != 0 ? messages::serverAnswered(serverHost(), status) : messages::noAnswer(serverHost(), result),
                messages::logCheckFailed(status, error));
    return false;
}

void CatalogueSession::learnTrust(const Manifest& fresh, std::size_t verifyingKey,
                                  const std::vector<std::string>& keyHex, const HubDrive& drive, const HubLog& log) {
    const TrustRecord taught = trustTaught(fresh, verifyingKey, keyHex);
    for (const std::string& key : taught.retiredKeys)
        if (!isRetired(trust_, key)) log.write(messages::logKeyRetired(key.substr(0, 8)));
    if (!mergeTrustRecord(trust_, taught)) return;
    std::string error;
    if (!writeTrustRecord(drive.hubFolder(), trust_, error)) log.write(messages::logTrustRecordNotKept(error));
}

}  // namespace vesk
