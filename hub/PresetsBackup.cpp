// The presets backups.
#include "hub/PresetsBackup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "base/UtcTime.h"
#include "hub/HubDrive.h"
#include "hub/HubLog.h"
#include "hub/Messages.h"
#include "installer/DriveSync.h"
#include "installer/FileHelpers.h"

namespace vesk {

std::string PresetsBackup::driveRoot() const {
    const std::string& hubFolder = drive_.hubFolder();
    std::size_t marker = hubFolder.find("/VST2 Plugins");
    if (marker == std::string::npos) return drive_.pluginsFolder();
    return hubFolder.substr(0, marker);
}

std::string PresetsBackup::folder() const { return driveRoot() + "/Studio Vesk Presets Backup"; }

bool PresetsBackup::backUp(const std::string& presetsFolder, const std::string& displayName,
                           const StopSignal* stop) const {
    const std::string stamp = utcStampNow("%Y-%m-%d %H-%M");
    // A second backup within the same minute goes beside the first, never
    // over it: the first may hold the only copy of the user's own presets,
    // and the second the factory presets of a version just installed.
    const std::string first = folder() + "/" + displayName + " " + stamp;
    std::string backup = first;
    struct stat existing {};
    for (int n = 2; lstat(backup.c_str(), &existing) == 0; ++n) backup = first + " (" + std::to_string(n) + ")";
    const auto dropPartialCopy = [&] {
        removeTree(backup);
        // The backups' folder goes too when this backup was all it held.
        ::rmdir(folder().c_str());
        log_.write(messages::logBackupRemoved(backup));
        return false;
    };
    CopyTreeReport report;
    if (!copyTree(presetsFolder, backup, report, stop)) {
        log_.write(report.stopped ? messages::logBackupStopped(backup)
                                  : messages::logBackupCannotCopy(report.failedPath));
        return dropPartialCopy();
    }
    for (const std::string& link : report.skipped) log_.write(messages::logBackupLinkLeftOut(link));
    // The copy is on the medium before the presets it saves can go: its
    // files a piece at a time, then the drive.
    const SyncOutcome written = writeOutTree(backup, stop);
    if (written == SyncOutcome::stopped) {
        log_.write(messages::logBackupStopped(backup));
        return dropPartialCopy();
    }
    if (written != SyncOutcome::synced || !syncDrive(backup)) {
        log_.write(messages::logBackupCannotSync(backup));
        return dropPartialCopy();
    }
    return true;
}

}  // namespace vesk
