// The hub's folders, the drive's lock and the presets backups.
#include "hub/HubDrive.h"
#include "hub/Messages.h"

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "base/UtcTime.h"
#include "hub/HubFolder.h"
#include "installer/DriveSync.h"
#include "installer/FileHelpers.h"

namespace vesk {

void HubDrive::findFolders() {
    hubFolder_ = processHubFolder();
    pluginsFolder_ = parentFolder(hubFolder_);
    // A folder without a parent (none found, or a bare name) would put the
    // terms record and the plug-ins at the file system's root: the hub runs
    // as on a drive it cannot find instead.
    if (pluginsFolder_.empty()) hubFolder_.clear();
}

bool HubDrive::isHubFolder(const std::string& folder) const {
    if (folder == hubFolder_) return true;
    // By identity: on FAT and exFAT drives names differing in case or in
    // trailing dots, and links anywhere, lead to the same folder.
    struct stat mine {};
    struct stat other {};
    return stat(hubFolder_.c_str(), &mine) == 0 && stat(folder.c_str(), &other) == 0 && mine.st_dev == other.st_dev &&
           mine.st_ino == other.st_ino;
}

std::mutex& HubDrive::changeLock() {
    static std::mutex lock;
    return lock;
}

std::string HubDrive::driveRoot() const {
    std::size_t marker = hubFolder_.find("/VST2 Plugins");
    if (marker == std::string::npos) return pluginsFolder_;
    return hubFolder_.substr(0, marker);
}

std::string HubDrive::presetsBackupFolder() const { return driveRoot() + "/Studio Vesk Presets Backup"; }

bool HubDrive::backUpPresets(const std::string& presetsFolder, const std::string& displayName,
                             const StopSignal* stop) const {
    const std::string stamp = utcStampNow("%Y-%m-%d %H-%M");
    // A second backup within the same minute goes beside the first, never
    // over it: the first may hold the only copy of the user's own presets,
    // and the second the factory presets of a version just installed.
    const std::string first = presetsBackupFolder() + "/" + displayName + " " + stamp;
    std::string backup = first;
    struct stat existing {};
    for (int n = 2; lstat(backup.c_str(), &existing) == 0; ++n) backup = first + " (" + std::to_string(n) + ")";
    const auto dropPartialCopy = [&] {
        removeTree(backup);
        // The backups' folder goes too when this backup was all it held.
        ::rmdir(presetsBackupFolder().c_str());
        writeLog(messages::logBackupRemoved(backup));
        return false;
    };
    CopyTreeReport report;
    if (!copyTree(presetsFolder, backup, report, stop)) {
        writeLog(report.stopped ? messages::logBackupStopped(backup) : messages::logBackupCannotCopy(report.failedPath));
        return dropPartialCopy();
    }
    for (const std::string& link : report.skipped) writeLog(messages::logBackupLinkLeftOut(link));
    // The copy is on the medium before the presets it saves can go: its
    // files a piece at a time, then the drive.
    const SyncOutcome written = writeOutTree(backup, stop);
    if (written == SyncOutcome::stopped) {
        writeLog(messages::logBackupStopped(backup));
        return dropPartialCopy();
    }
    if (written != SyncOutcome::synced || !syncDrive(backup)) {
        writeLog(messages::logBackupCannotSync(backup));
        return dropPartialCopy();
    }
    return true;
}

}  // namespace vesk
