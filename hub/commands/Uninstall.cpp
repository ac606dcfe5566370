// Removing the selected plug-in: two touches within 10 seconds, presets first.
#include "installer/DownloadFile.h"
#include "installer/FileHelpers.h"
#include "installer/PackageFormat.h"
#include "config/Settings.h"
#include "hub/VeskHub.h"

namespace vesk {

namespace {
constexpr std::int64_t kConfirmWindowNanoseconds = 10000000000LL;
}

void VeskHub::uninstallSelected() {
    const int row = selectedRow();
    const std::string displayName = knownPlugins[row].displayName;
    const std::string folderName = pluginFolderName(row);
    const std::string folder = pluginsFolder + "/" + folderName;

    if (!isValidFolderName(folderName) || isHubFolder(folder) || std::string(knownPlugins[row].id) == "VKhb") {
        setText(kInfo, "This folder cannot be removed.");
        return;
    }
    if (pluginsFolder.empty() || !isDirectory(folder)) {
        setText(kInfo, displayName + " is not installed.");
        uninstallPendingIndex = -1;
        return;
    }
    const std::int64_t now = monotonicNanoseconds();
    if (!(uninstallPendingIndex == row && uninstallDeadline >= now)) {
        uninstallPendingIndex = row;
        uninstallDeadline = now + kConfirmWindowNanoseconds;
        setText(kInfo, "Touch UNINSTALL again within 10 s to remove " + displayName + ".");
        return;
    }
    uninstallPendingIndex = -1;

    const std::string presets = folder + "/Presets";
    if (isDirectory(presets) && !backUpPresets(presets, displayName)) {
        setText(kInfo, "Could not back up the presets. Nothing removed.");
        writeLog("uninstall " + folderName + ": backup failed");
        return;
    }

    removeTree(folder);
    // A download kept for the plug-in would install it again: it goes too.
    removeKeptDownload(folder + ".dl");
    rescanInstalled();
    refreshDisplay();
    if (isDirectory(folder)) {
        setText(kInfo, displayName + ": could not remove everything.");
        writeLog("uninstall " + folderName + ": incomplete");
    } else {
        setText(kInfo, displayName + " removed.");
        writeLog("uninstalled " + folderName);
    }
    setText(kRestart, "RESTART YOUR MPC NOW");
}

}  // namespace vesk
