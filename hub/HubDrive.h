#pragma once
// The hub's place on the drive: its own folder, the plug-ins folder around
// it, and the process-wide permission to change the drive. What the hub keeps
// there has an owner of its own each: the log (hub/HubLog.h), the terms record
// (hub/Terms.h), the installed scan (hub/InstalledScan.h), tidying and kept
// downloads (hub/DriveTidying.h), the presets backup (hub/PresetsBackup.h).
//
// Threads: the worker alone finds the folders; any thread may read them once
// found. Changing the drive (terms, install, uninstall) waits for the
// process-wide drive lock: every hub of the process changes the same drive.
#include <mutex>
#include <string>

namespace vesk {

class HubDrive {
public:
    // Finds the hub's folder (once per process) and the plug-ins folder
    // around it; a folder without a parent leaves both empty.
    void findFolders();
    const std::string& hubFolder() const { return hubFolder_; }
    const std::string& pluginsFolder() const { return pluginsFolder_; }
    // Whether folder is the hub's own (by name or, on the drive, by identity).
    [[nodiscard]] bool isHubFolder(const std::string& folder) const;

    // The permission to change the drive, shared by every hub of the process.
    static std::mutex& changeLock();

private:
    std::string hubFolder_;
    std::string pluginsFolder_;
};

}  // namespace vesk
