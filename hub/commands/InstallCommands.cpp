// The install commands behind "action", "updateall" and "updatehub".
#include <algorithm>
#include <utility>
#include <vector>

#include "hub/CatalogueSession.h"
#include "hub/HubDisplay.h"
#include "hub/HubDrive.h"
#include "hub/HubFolder.h"
#include "hub/HubUpdate.h"
#include "hub/InstalledScan.h"
#include "hub/Messages.h"
#include "hub/StatusDisplay.h"
#include "hub/commands/Commands.h"
#include "hub/commands/HubReleaseHooks.h"
#include "hub/commands/InstallPipeline.h"
#include "hub/surface/ControlSurface.h"
#include "installer/FileHelpers.h"
#include "installer/StagingSwap.h"

namespace vesk {

// Puts install requests through the pipeline: the selected row and the batch call installPlugin,
// the hub's own update calls installEntry with HubReleaseHooks. Each command first settles whether
// there is anything to do, then acts on the pipeline's bool; the batch counts failures and goes
// on. Plug-in installs end with a rescan before the display is refreshed, while the hub's update
// is noted in the shared hubUpdate state, which the batch also reads for its restart text.
void installSelected(CommandContext& context) {
    StatusDisplay& status = context.status;
    HubDisplay& display = context.display;
    const int row = display.selectedRow();
    const ManifestEntry* entry = findManifestEntry(context.catalogue.manifest(), knownPlugins[row].id);
    display.setProgress(0.0);
    if (entry == nullptr) {
        display.setText(kInfo, messages::notAvailableYet(knownPlugins[row].displayName));
        return;
    }
    // A catalogue older than what is installed (an old signed one served
    // again, say) never takes a plug-in back to an older version.
    const std::string& onDrive = context.installed.installedVersion(knownPlugins[row].id);
    // 1 means the first version is the newer: 1.4.0 on the drive against 1.3.9 offered stops here,
    // while an equal version is installed again.
    if (!onDrive.empty() && compareVersions(onDrive, entry->version) == 1) {
        display.setText(kInfo, messages::newerInstalled(knownPlugins[row].displayName, onDrive, entry->version));
        return;
    }
    const ManifestEntry chosen = *entry;
    if (!installPlugin(context, chosen, knownPlugins[row].displayName)) return;
    display.setProgress(1.0);
    context.installed.rescan(context.catalogue.manifest());
    status.refreshDisplay();
    display.setText(kInfo, messages::installedOne(knownPlugins[row].displayName));
    display.setText(kRestart, messages::restartNow);
}

void installAll(CommandContext& context) {
    StatusDisplay& status = context.status;
    HubDisplay& display = context.display;
    const Manifest& manifest = context.catalogue.manifest();
    std::vector<std::pair<std::uint64_t, int>> work;
    std::uint64_t total = 0;
    for (int row = 0; row < knownPluginCount; ++row) {
        if (!status.row(row).needsAction) continue;
        // The package installEntry will pick too, so the shares of the bar match what is fetched.
        std::uint64_t size = packageForThisBuild(*findManifestEntry(manifest, knownPlugins[row].id)).size;
        work.emplace_back(size, row);
        total += size;
    }
    if (work.empty()) {
        display.setText(kInfo, messages::nothingToInstall);
        status.refreshStates();
        return;
    }
    // Pairs compare by size, then row, so small packages go first: sizes 30, 10, 10 in rows 0, 1,
    // 2 run as rows 1, 2, 0.
    std::sort(work.begin(), work.end());

    int installed = 0;
    int failed = 0;
    std::uint64_t done = 0;
    const std::size_t count = work.size();
    for (std::size_t j = 0; j < count; ++j) {
        // Looked at between plug-ins; those not yet started count as neither installed nor failed,
        // and the closing steps below still run.
        if (context.stopRequested.load(std::memory_order_acquire)) break;
        const std::uint64_t size = work[j].first;
        const int row = work[j].second;
        // Each plug-in fills its share of the bar, by package size.
        const bool sized = total != 0;
        // Start and width of the share: sizes 10, 10, 30 give the second one 0.2 and 0.2. A total
        // of 0 would divide by zero, so each then gets the full bar.
        ProgressWindow window(display, sized ? static_cast<double>(done) / static_cast<double>(total) : 0.0,
                              sized ? static_cast<double>(size) / static_cast<double>(total) : 1.0);
        display.setProgress(0.0);
        display.setText(kRestart, messages::batchStep(j + 1, count, knownPlugins[row].displayName));
        const ManifestEntry entry = *findManifestEntry(manifest, knownPlugins[row].id);
        if (installPlugin(context, entry, knownPlugins[row].displayName))
            ++installed;
        else
            ++failed;
        // Added after a failure too, or the next share would start too early.
        done += size;
    }

    display.setProgress(1.0);
    context.installed.rescan(manifest);
    status.refreshDisplay();
    display.setText(kInfo, messages::batchDone(installed, failed));
    // An updated hub still waits for the restart, whatever this batch did.
    display.setText(kRestart,
                    installed > 0 || hubUpdateInstalled(context.hubUpdate, context.drive) ? messages::restartNow : "");
}

bool hubUpdateWaits(const CommandContext& context) { return hubUpdateInstalled(context.hubUpdate, context.drive); }

// The installed test comes before the version test: until the restart the running hub still has
// its old version, and would fetch the same release again.
void updateHub(CommandContext& context) {
    HubDisplay& display = context.display;
    const HubDrive& drive = context.drive;
    const Manifest& manifest = context.catalogue.manifest();
    if (hubUpdateInstalled(context.hubUpdate, drive)) {
        // An update cut short after its swap may have left its old version or
        // download beside the new one: clear them as the update would have.
        const InstallFolders folders = installFolders(drive.pluginsFolder(), lastComponent(drive.hubFolder()));
        // Only leftovers go; folders.plugin itself is the updated hub.
        removeTree(folders.retired);
        removeTree(folders.staging);
        removeTree(folders.plugin + ".dl");
        display.setText(kInfo, messages::hubUpdated);
        display.setText(kHub, messages::hubUpdated);
        return;
    }
    // Only -1, the running hub being older, goes on; an equal or older release fetches nothing.
    if (!manifest.hasHub || compareVersions(hubVersion, manifest.hubRelease.version) != -1) {
        display.setText(kInfo, messages::hubUpToDate);
        return;
    }
    const std::string notForThisMpc = messages::hubNotForThisMpc(manifest.hubRelease.version);
    // checkStaged noted the refusal after an earlier download; stopping here saves fetching the
    // same release again.
    if (hubReleaseRefused(context.hubUpdate, manifest)) {
        display.setText(kInfo, notForThisMpc);
        return;
    }
    ManifestEntry release = manifest.hubRelease;
    // The update must land where the hub really lies, whatever folder the catalogue names; release
    // is a copy, so the manifest keeps its own.
    release.folder = lastComponent(drive.hubFolder());
    HubReleaseHooks hooks(drive, context.log, context.catalogue, context.hubUpdate);
    if (!installEntry(context, release, "Vesk Hub", hooks)) {
        // True only if checkStaged refused the release during this very call; other failures keep
        // the pipeline's message.
        if (hubReleaseRefused(context.hubUpdate, manifest)) {
            display.setText(kInfo, notForThisMpc);
            context.status.refreshDisplay(false);
        }
        return;
    }
    context.hubUpdate.installedThisSession = true;
    display.setText(kHub, messages::hubUpdated);
}

}  // namespace vesk
