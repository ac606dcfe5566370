// A package in one piece: fetched whole into memory, then unpacked from there.
#include <cstdint>
#include <vector>

#include "config/Settings.h"
#include "hub/CatalogueSession.h"
#include "hub/HubDisplay.h"
#include "hub/HubDrive.h"
#include "hub/Messages.h"
#include "hub/Outcome.h"
#include "hub/RetryReport.h"
#include "hub/commands/InstallPipeline.h"
#include "hub/surface/ControlSurface.h"
#include "installer/InPlaceSwap.h"
#include "installer/PackageFormat.h"

namespace vesk {

namespace {

class WholePackageFetch : public FetchStrategy {
public:
    bool obtain(InstallJob& job) override {
        CommandContext& context = job.context;
        const PackageInfo& package = job.package;
        if (package.size > kOnePieceCeilingBytes) {
            tellOutcome(context.display, context.log, messages::tooBigForOnePiece(job.displayName),
                        messages::logTooBigForOnePiece(job.displayName, package.size, kOnePieceCeilingBytes));
            return false;
        }
        // Within the ceiling above, whatever the catalogue says.
        const std::size_t maxBytes = static_cast<std::size_t>(package.size + 1024);
        // The package's size is known: room for all of it up front spares
        // growing the body (and copying it) while it arrives; a transfer cut
        // short goes on from the bytes it holds.
        FetchRequest request;
        request.url = job.url;
        request.timeoutMilliseconds = transferTimeLimitMs(300);
        request.maxBytes = maxBytes;
        request.expectedBytes = package.size;
        request.lowSpeedSeconds = 30;  // nothing for half a minute: the link is gone
        request.stop = &context.catalogue.transferStop();
        FetchResult result;
        {
            RetryReport report(context.display, context.log, job.displayName,
                               messages::downloading(job.displayName, package.size));
            result = fetchResumable(context.catalogue.client(), request, body_, packageRetrySettings(), &report);
        }
        if (result.status == 200 && static_cast<std::uint64_t>(body_.size()) == package.size) return true;
        tellOutcome(context.display, context.log,
                    messages::downloadFailed(job.displayName, result.status, result.detail),
                    messages::logDownloadFailed(job.displayName, result.status, result.detail));
        return false;
    }

    bool install(InstallJob& job, BeforeSwap& beforeSwap, InPlaceUpdate* inPlace, InstallFailure& failure) override {
        const bool installed =
            installPackageData(body_.data(), body_.size(), job.package.fingerprint, job.context.drive.pluginsFolder(),
                               job.entry.folder, failure, &beforeSwap, inPlace, &job.context.catalogue.transferStop());
        std::vector<std::uint8_t>().swap(body_);
        return installed;
    }

private:
    std::vector<std::uint8_t> body_;
};

}  // namespace

std::unique_ptr<FetchStrategy> wholePackageFetch() { return std::make_unique<WholePackageFetch>(); }

}  // namespace vesk
