// Fetching, verifying and taking the catalogue.
#include "hub/CatalogueSession.h"

#include "catalogue/Crypto.h"
#include "catalogue/ManifestVerify.h"
#include "config/Settings.h"
#include "hub/HubDisplay.h"
#include "hub/HubDrive.h"
#include "hub/commands/RetryReport.h"

namespace vesk {

bool CatalogueSession::networkReady(HubDisplay& display) {
    client_.load();
    std::string cryptoError;
    if (!cryptoReady(cryptoError)) {
        // No signature could be trusted: the network commands refuse.
        display.setText(kInfo, cryptoError + ".");
        return false;
    }
    if (!client_.isReady()) {
        display.setText(kInfo, client_.loadErrorText());
        return false;
    }
    return true;
}

bool CatalogueSession::check(HubDisplay& display, const HubDrive& drive) {
    display.setText(kInfo, "Checking " + serverHost() + "...");

    std::vector<std::uint8_t> body;
    FetchRequest request;
    request.url = serverOrigin() + "/api/hub/manifest";
    request.timeoutSeconds = transferTimeLimit(20);
    request.maxBytes = 1048576;
    request.stop = &stop_;
    RetryReport report(display, drive, "manifest", "Checking " + serverHost() + "...");
    const FetchResult result = fetchResumable(client_, request, body, checkRetrySettings(), &report);
    const long status = result.status;
    const std::string& error = result.detail;

    if (status == 200) {
        std::string text(body.begin(), body.end());
        std::string signedBody;
        Manifest fresh;
        bool accepted = verifyManifest(text, manifestPublicKey(), signedBody) && parseManifest(signedBody, fresh) &&
                        fresh.site == serverOrigin();
        if (accepted) {
            manifest_ = fresh;
            held_ = true;
            drive.writeLog("manifest OK (" + manifest_.date + ")");
            drive.dropUnofferedDownloads(manifest_);
            return true;
        }
        display.setText(kInfo, "List from " + serverHost() + " not verified. Nothing changed.");
        drive.writeLog("manifest: signature refusee");
        return false;
    }

    // Closing the hub cut the check short: nothing went wrong with the
    // network, and nobody is left to read a message.
    if (status != 200 && stop_.requested()) return false;
    if (status != 0)
        display.setText(kInfo, serverHost() + " answered " + std::to_string(status) + ". Try again later.");
    else
        display.setText(kInfo, "No internet. Is the MPC on Wi-Fi?");
    drive.writeLog("manifest: " + std::to_string(status) + " " + error);
    return false;
}

}  // namespace vesk
