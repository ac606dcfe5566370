// Copies of the user's presets, taken before a plug-in folder is removed or replaced.
#include <sys/stat.h>

#include <ctime>

#include "installer/DriveSync.h"
#include "installer/FileHelpers.h"
#include "hub/VeskHub.h"

namespace vesk {

std::string VeskHub::driveRoot() const {
    std::size_t marker = hubFolder.find("/VST2 Plugins");
    if (marker == std::string::npos) return pluginsFolder;
    return hubFolder.substr(0, marker);
}

std::string VeskHub::presetsBackupFolder() const { return driveRoot() + "/Studio Vesk Presets Backup"; }

bool VeskHub::backUpPresets(const std::string& presetsFolder, const std::string& displayName) {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H-%M", &utc);
    // A second backup within the same minute goes beside the first, never
    // over it: the first may hold the only copy of the user's own presets,
    // and the second the factory presets of a version just installed.
    const std::string first = presetsBackupFolder() + "/" + displayName + " " + stamp;
    std::string backup = first;
    struct stat existing {};
    for (int n = 2; lstat(backup.c_str(), &existing) == 0; ++n) backup = first + " (" + std::to_string(n) + ")";
    CopyTreeReport report;
    if (!copyTree(presetsFolder, backup, report)) {
        writeLog("presets backup: cannot copy " + report.failedPath);
        return false;
    }
    for (const std::string& link : report.skipped) writeLog("presets backup: link left out " + link);
    // The copy is on the medium before the presets it saves can go.
    if (!syncDrive(backup)) {
        writeLog("presets backup: cannot sync " + backup);
        return false;
    }
    return true;
}

}  // namespace vesk

#include "hub/HubSuccessor.h"
#include "hub/commands/PresetsBeforeSwap.h"

namespace vesk {

PresetsBeforeSwap::PresetsBeforeSwap(VeskHub& hub, std::string displayName)
    : hub_(hub), displayName_(std::move(displayName)) {}

namespace {

// The hub's own folder also holds what the hub wrote there: its log and the
// record of the accepted terms. A release package does not carry them, so
// they move into the new version before it replaces the old one.
bool keepHubRecords(const std::string& oldFolder, const std::string& staged, std::string& error) {
    for (const char* name : {"licence-accepted.txt", "hub_log.txt", "hub_log.txt.1"}) {
        const std::string from = oldFolder + "/" + name;
        const std::string to = staged + "/" + name;
        struct stat status {};
        if (lstat(from.c_str(), &status) != 0 || lstat(to.c_str(), &status) == 0) continue;
        if (!copyTree(from, to)) {
            // Short enough that "Old version kept." still shows on the two lines of "info".
            error = "cannot keep its log and terms";
            return false;
        }
    }
    return true;
}

}  // namespace

bool PresetsBeforeSwap::checkStaged(const std::string& stagingFolder, std::string& error) {
    // Only the hub's own release goes into its folder (other entries naming
    // it are refused before anything is fetched).
    if (hub_.hubFolder.empty() || stagingFolder != hub_.hubFolder + ".part") return true;
    const std::string problem = hubSuccessorProblem(stagingFolder, hub_.manifest.hubRelease.version);
    if (problem.empty()) return true;
    hub_.refusedHubRelease = hub_.hubReleaseKey(hub_.manifest.hubRelease);
    error = "not for this MPC: " + problem;
    return false;
}

bool PresetsBeforeSwap::run(const std::string& pluginFolder, std::string& error) {
    // The old hub may also be in its retired folder, after a swap cut short.
    const bool hubsOwn = pluginFolder == hub_.hubFolder || pluginFolder == hub_.hubFolder + ".old";
    if (hubsOwn && !keepHubRecords(pluginFolder, hub_.hubFolder + ".part", error)) return false;
    std::string presets = pluginFolder + "/Presets";
    if (!isDirectory(presets)) return true;
    if (hub_.backUpPresets(presets, displayName_)) return true;
    error = "cannot back up presets";
    return false;
}

}  // namespace vesk
