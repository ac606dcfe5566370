// Fetching, verifying and taking the catalogue.
#include "hub/CatalogueSession.h"
#include "hub/Messages.h"

#include "base/Crypto.h"
#include "catalogue/ManifestLayout.h"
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
        display.setText(kInfo, messages::cryptoFailed(cryptoError));
        return false;
    }
    if (!client_.isReady()) {
        display.setText(kInfo, client_.loadErrorText());
        return false;
    }
    return true;
}

bool CatalogueSession::check(HubDisplay& display, const HubDrive& drive) {
    display.setText(kInfo, messages::checking(serverHost()));

    std::vector<std::uint8_t> body;
    FetchRequest request;
    request.url = serverOrigin() + "/api/hub/manifest";
    request.timeoutSeconds = transferTimeLimit(20);
    request.maxBytes = kMaxManifestBytes;
    request.stop = &stop_;
    RetryReport report(display, drive, "manifest", messages::checking(serverHost()));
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
            drive.writeLog(messages::logCatalogueTaken(manifest_.date));
            drive.dropUnofferedDownloads(manifest_);
            return true;
        }
        display.setText(kInfo, messages::catalogueNotVerified(serverHost()));
        drive.writeLog(messages::logCatalogueRefused);
        return false;
    }

    // Closing the hub cut the check short: nothing went wrong with the
    // network, and nobody is left to read a message.
    if (status != 200 && stop_.requested()) return false;
    if (status != 0)
        display.setText(kInfo, messages::serverAnswered(serverHost(), status));
    else
        display.setText(kInfo, messages::noInternet);
    drive.writeLog(messages::logCheckFailed(status, error));
    return false;
}

}  // namespace vesk
