// What killed downloads left in the plug-ins folder goes at start-up.
#include "installer/DownloadFile.h"
#include "installer/FileHelpers.h"
#include "installer/PackageFormat.h"
#include "hub/VeskHub.h"

namespace vesk {

void VeskHub::tidyPluginsFolder() {
    std::vector<std::string> names;
    if (pluginsFolder.empty() || !listFolder(pluginsFolder, names)) return;
    const std::string suffix = ".dl";
    for (const std::string& entry : names) {
        // Only the hub's own download files: a plug-in folder's name and ".dl".
        if (entry.size() <= suffix.size() || entry.compare(entry.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        if (!isValidFolderName(entry.substr(0, entry.size() - suffix.size()))) continue;
        if (removeStaleDownload(pluginsFolder + "/" + entry)) writeLog("removed stale download " + entry);
    }
}

}  // namespace vesk
