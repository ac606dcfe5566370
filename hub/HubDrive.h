#pragma once
// The hub's place on the drive and what it keeps there: its own folder and
// the plug-ins folder around it, the installed versions of the known
// plug-ins, the log, the terms record and the presets backups.
//
// Threads: the worker alone uses a hub's drive, except writeLog, which any
// thread may call (the hubs of a process share one log, behind its own
// lock). Changing the drive (terms, install, uninstall) waits for the
// process-wide drive lock: every hub of the process changes the same drive.
#include <map>
#include <mutex>
#include <string>

#include "catalogue/Manifest.h"
#include "hub/InstalledPlugins.h"

namespace vesk {

// The log's name in the hub's folder; its older generation adds ".1".
extern const char* const kHubLogName;  // "hub_log.txt"

class StopSignal;

// What an uninstall renames a plug-in folder to before removing it: the
// start-up tidying removes what a cut left of it.
constexpr const char* kAsideFolderSuffix = ".removing";

class HubDrive {
public:
    // Finds the hub's folder (once per process) and the plug-ins folder
    // around it; a folder without a parent leaves both empty.
    void findFolders();
    const std::string& hubFolder() const { return hubFolder_; }
    const std::string& pluginsFolder() const { return pluginsFolder_; }
    // Whether folder is the hub's own (by name or, on the drive, by identity).
    bool isHubFolder(const std::string& folder) const;

    // One probe per known plug-in, in the folders this catalogue names.
    void rescanInstalled(const Manifest& manifest);
    // The version found for a known plug-in's id at the last rescan; empty: not installed.
    const std::string& installedVersion(const std::string& id);

    // One UTC-stamped line appended to the hub's log; failures are silent.
    void writeLog(const std::string& message) const;

    // The terms: accepted for this session once recordTerms ran (even when
    // the drive refused the record), or when a record is found at start-up.
    bool termsAccepted() const { return termsAccepted_; }
    void readTermsRecord();
    void recordTerms();

    // Where presets backups go: "Studio Vesk Presets Backup" at the drive's root.
    std::string driveRoot() const;
    std::string presetsBackupFolder() const;
    // A dated copy of a plug-in's presets folder, on the medium before it
    // answers true; the log says what went wrong. A copy that fails, or that
    // stop (may be null) ends, is removed again: a partial backup would only
    // take the room the MPC needs for its own saves.
    bool backUpPresets(const std::string& presetsFolder, const std::string& displayName,
                       const StopSignal* stop = nullptr) const;

    // Removes what killed downloads left in the plug-ins folder, except
    // downloads kept with a valid record, and the folders installs and
    // uninstalls work in beside a plug-in folder (".part", ".old" while the
    // plug-in folder is there, kAsideFolderSuffix), never the hub's own.
    void tidyPluginsFolder() const;
    // Finishes or undoes an update of the hub's own folder that was cut
    // short, and removes what an update of the folder as a whole left beside
    // it. Only when the drive lock is free: a hub of this process that holds
    // it may be staging an update now, and settles a leftover itself first.
    void settleHubUpdate() const;
    // Removes kept downloads whose package this catalogue no longer offers.
    void dropUnofferedDownloads(const Manifest& manifest) const;

    // The permission to change the drive, shared by every hub of the process.
    static std::mutex& changeLock();

private:
    std::string hubFolder_;
    std::string pluginsFolder_;
    std::map<std::string, InstalledPlugin> installedVersions_;
    bool termsAccepted_ = false;
};

}  // namespace vesk
