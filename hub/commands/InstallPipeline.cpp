// Installing or updating one entry of the catalogue: its checks, the choice
// of a fetch strategy, and the one finish every install shares.
#include "hub/commands/InstallPipeline.h"

#include "catalogue/PackageUrl.h"
#include "config/Settings.h"
#include "hub/CatalogueSession.h"
#include "hub/HubDisplay.h"
#include "hub/HubDrive.h"
#include "hub/HubLog.h"
#include "hub/Messages.h"
#include "hub/Outcome.h"
#include "hub/RowStatus.h"
#include "hub/commands/InstallRoom.h"
#include "hub/commands/PresetsBeforeSwap.h"
#include "hub/surface/ControlSurface.h"
#include "installer/InPlaceSwap.h"
#include "installer/PackageFormat.h"
#include "installer/StagingSwap.h"

namespace vesk {

namespace {

// What an entry must be before anything is fetched for it; false: refused, and said so.
bool mayInstall(CommandContext& context, const ManifestEntry& entry, const std::string& displayName,
                const InstallHooks& hooks) {
    HubDisplay& display = context.display;
    const HubDrive& drive = context.drive;
    const HubLog& log = context.log;
    const std::string& pluginsFolder = drive.pluginsFolder();
    if (!isOffered(entry)) {
        display.setText(kInfo, messages::notAvailableYet(displayName));
        return false;
    }
    if (!isValidFolderName(entry.folder)) {
        display.setText(kInfo, messages::badFolderName(displayName));
        return false;
    }
    if (pluginsFolder.empty()) {
        display.setText(kInfo, messages::cannotWrite(displayName));
        return false;
    }
    if (!hooks.intoHubFolder() && drive.isHubFolder(pluginsFolder + "/" + entry.folder)) {
        tellOutcome(display, log, messages::badFolderName(displayName), messages::logFolderIsTheHubs(displayName));
        return false;
    }
    return true;
}

// Unpacks what the strategy obtained, the presets backed up first, and tells the outcome.
bool finishInstall(InstallJob& job, FetchStrategy& strategy, InstallHooks& hooks) {
    CommandContext& context = job.context;
    context.display.setText(kInfo, messages::installing(job.displayName));
    PresetsBeforeSwap backup(context.presets, job.displayName, hooks, &context.catalogue.transferStop());
    InstallFailure failure;
    const bool installed = strategy.install(job, backup, hooks.inPlace(), failure);
    hooks.afterInstall(context);
    if (!installed) {
        tellOutcome(context.display, context.log, messages::installFailed(job.displayName, failure),
                    messages::logInstallFailed(job.displayName, failure));
        return false;
    }
    context.log.write(messages::logInstalled(job.displayName, job.entry.version));
    hooks.installed(context);
    return true;
}

}  // namespace

bool installEntry(CommandContext& context, const ManifestEntry& entry, const std::string& displayName,
                  InstallHooks& hooks) {
    if (!mayInstall(context, entry, displayName, hooks)) return false;
    const HubDrive& drive = context.drive;
    const HubLog& log = context.log;
    // A swap cut between its two renames left the old version only in ".old".
    if (restoreRetired(installFolders(drive.pluginsFolder(), entry.folder)))
        log.write(messages::logRestored(entry.folder));
    const PackageInfo& package = packageForThisBuild(entry);
    context.display.setText(kInfo, messages::downloading(displayName, package.size));

    InstallJob job{context, entry, displayName, package, resolvePackageUrl(package.url, serverOrigin())};
    if (!liesOnServer(job.url, serverOrigin())) {
        context.display.setText(kInfo, messages::refusedOutside(serverHost()));
        return false;
    }
    const bool chunked = isChunkedPackageUrl(job.url);
    // An update in place stages inside its folder: it takes the package whole.
    const bool indexed = !package.index.url.empty() && hooks.inPlace() == nullptr;
    // With an index the room is known only once the index is read.
    if (!indexed && !haveRoom(job, nullptr, chunked)) return false;
    const std::unique_ptr<FetchStrategy> strategy = indexed   ? indexedFetch(chunked)
                                                    : chunked ? chunkedFetch()
                                                              : wholePackageFetch();
    return strategy->obtain(job) && finishInstall(job, *strategy, hooks);
}

bool installPlugin(CommandContext& context, const ManifestEntry& entry, const std::string& displayName) {
    InstallHooks plain;
    return installEntry(context, entry, displayName, plain);
}

}  // namespace vesk
