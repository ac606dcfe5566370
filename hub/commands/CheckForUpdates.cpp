// Fetching, verifying and taking the catalogue.
#include "catalogue/ManifestLayout.h"
#include "catalogue/ManifestVerify.h"
#include "config/Settings.h"
#include "hub/commands/RetryReport.h"
#include "hub/VeskHub.h"

namespace vesk {

// Fetches the catalogue and replaces the held manifest only when the text verifies, parses and
// names this server as its site. On every other path manifest and manifestLoaded stay as they were
// and the result is false.
bool VeskHub::checkForUpdates() {
    setText(kInfo, "Checking " + serverHost() + "...");

    std::vector<std::uint8_t> body;
    FetchRequest request;
    request.url = serverOrigin() + "/api/hub/manifest";
    request.timeoutSeconds = transferTimeLimit(20);
    request.maxBytes = kMaxManifestBytes;
    request.stop = &transferStop;
    RetryReport report(*this, "manifest", "Checking " + serverHost() + "...");
    const FetchResult result = fetchResumable(httpClient, request, body, checkRetrySettings(), &report);
    const long status = result.status;
    const std::string& error = result.detail;

    if (status == 200) {
        std::string text(body.begin(), body.end());
        std::string signedBody;
        Manifest fresh;
        // The order counts: parseManifest reads signedBody, which verifyManifest fills, so text
        // that fails verification is never parsed. A signed list made for another site is turned
        // down too.
        bool accepted = verifyManifest(text, manifestPublicKey(), signedBody) && parseManifest(signedBody, fresh) &&
                        fresh.site == serverOrigin();
        if (accepted) {
            manifest = fresh;
            manifestLoaded = true;
            writeLog("manifest OK (" + manifest.date + ")");
            // Comes after the assignment, so it works from the new list.
            dropUnofferedDownloads();
            return true;
        }
        setText(kInfo, "List from " + serverHost() + " not verified. Nothing changed.");
        writeLog("manifest: signature refusee");
        return false;
    }

    // Closing the hub cut the check short: nothing went wrong with the
    // network, and nobody is left to read a message.
    if (status != 200 && transferStop.requested()) return false;
    // Status 0 stands for no answer at all, so 503 shows "answered 503" and 0 asks about the
    // Wi-Fi.
    if (status != 0)
        setText(kInfo, serverHost() + " answered " + std::to_string(status) + ". Try again later.");
    else
        setText(kInfo, "No internet. Is the MPC on Wi-Fi?");
    writeLog("manifest: " + std::to_string(status) + " " + error);
    return false;
}

}  // namespace vesk
