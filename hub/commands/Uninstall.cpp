// Removing the selected plug-in: two touches within 10 seconds, presets first.
#include <sys/stat.h>

#include <cstdio>

#include "config/Settings.h"
#include "hub/CatalogueSession.h"
#include "hub/DriveTidying.h"
#include "hub/HubDisplay.h"
#include "hub/HubDrive.h"
#include "hub/HubLog.h"
#include "hub/InstalledScan.h"
#include "hub/Messages.h"
#include "hub/Outcome.h"
#include "hub/PresetsBackup.h"
#include "hub/StatusDisplay.h"
#include "hub/commands/Commands.h"
#include "hub/surface/ControlSurface.h"
#include "installer/DownloadFile.h"
#include "installer/DriveSync.h"
#include "installer/FileHelpers.h"
#include "installer/PackageFormat.h"

namespace vesk {

namespace {
// Removes the selected plug-in in two touches: the first arms its row for ten seconds, the second
// backs up the presets, renames the folder aside, deletes it and drops any kept download. The
// arming lives in the command context, so it lasts from one call to the next. The outcome is
// judged by what is left on the drive.
constexpr std::int64_t kConfirmWindowNanoseconds = 10000000000LL;
}

void uninstallSelected(CommandContext& context) {
    HubDisplay& display = context.display;
    const HubDrive& drive = context.drive;
    const HubLog& log = context.log;
    const Manifest& manifest = context.catalogue.manifest();
    UninstallArming& arming = context.uninstallArming;
    const StopSignal* stop = &context.catalogue.transferStop();
    const int row = display.selectedRow();
    const std::string displayName = knownPlugins[row].displayName;
    const std::string folderName = pluginFolderName(knownPlugins[row], manifest);
    const std::string& pluginsFolder = drive.pluginsFolder();
    const std::string folder = pluginsFolder + "/" + folderName;

    // Any one of the three tests refuses: the name is unfit for a path, the folder is the hub's,
    // or the entry has this id, whatever its folder.
    if (!isValidFolderName(folderName) || drive.isHubFolder(folder) || std::string(knownPlugins[row].id) == "VKhb") {
        display.setText(kInfo, messages::cannotRemoveFolder);
        return;
    }
    if (pluginsFolder.empty() || !isDirectory(folder)) {
        display.setText(kInfo, messages::notInstalledToRemove(displayName));
        arming.row = -1;
        return;
    }
    const std::int64_t now = monotonicNanoseconds();
    // A first touch at 100 s sets the deadline to 110 s: a second at 110 s removes, one at 111 s
    // only arms again, as does a touch on another row.
    if (!(arming.row == row && arming.deadline >= now)) {
        arming.row = row;
        arming.deadline = now + kConfirmWindowNanoseconds;
        display.setText(kInfo, messages::touchAgainToRemove(displayName));
        return;
    }
    // Disarmed before the work starts, so after a failed backup two new touches are needed.
    arming.row = -1;

    const std::string presets = folder + "/Presets";
    if (isDirectory(presets) && !context.presets.backUp(presets, displayName, stop)) {
        tellOutcome(display, log, messages::backupFailedNothingRemoved, messages::logUninstallBackupFailed(folderName));
        return;
    }

    // Out of the way first, in one step the drive keeps: from then on the
    // plug-in's own name is gone, whatever cuts the removal short.
    const std::string aside = folder + kAsideFolderSuffix;
    // A folder left here by a removal cut short would make the rename below fail, since a
    // directory cannot be renamed onto one that is not empty.
    removeTree(aside);
    // If the rename fails, the plug-in stays under its own name and the check below reports it.
    if (std::rename(folder.c_str(), aside.c_str()) == 0) {
        (void)syncFolder(pluginsFolder);
        (void)removeTree(aside, stop);
    }
    // A download kept for the plug-in would install it again: it goes too.
    (void)removeKeptDownload(folder + ".dl");
    context.installed.rescan(manifest);
    context.status.refreshDisplay();
    struct stat left {};
    // Looks at both names, since a stopped or failed deletion can leave files in the folder set
    // aside.
    if (isDirectory(folder) || ::lstat(aside.c_str(), &left) == 0)
        tellOutcome(display, log, messages::removedPartly(displayName), messages::logUninstallIncomplete(folderName));
    else
        tellOutcome(display, log, messages::removed(displayName), messages::logUninstalled(folderName));
    // Shown after a partial removal too.
    display.setText(kRestart, messages::restartNow);
}

}  // namespace vesk
