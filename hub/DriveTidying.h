#pragma once
// Keeping the plug-ins folder tidy: what killed downloads, installs, updates
// and uninstalls left beside the plug-in folders, and the downloads kept for
// later. Worker thread only; what is removed is logged.
#include "catalogue/Manifest.h"

namespace vesk {

class HubDrive;
class HubLog;

// What an uninstall renames a plug-in folder to before removing it: the
// start-up tidying removes what a cut left of it.
constexpr const char* kAsideFolderSuffix = ".removing";

// Removes what killed downloads left in the plug-ins folder, except
// downloads kept with a valid record, and the folders installs and
// uninstalls work in beside a plug-in folder (".part", ".old" while the
// plug-in folder is there, kAsideFolderSuffix), never the hub's own.
void tidyPluginsFolder(const HubDrive& drive, const HubLog& log);
// Finishes or undoes an update of the hub's own folder that was cut
// short, and removes what an update of the folder as a whole left beside
// it. Only when the drive lock is free: a hub of this process that holds
// it may be staging an update now, and settles a leftover itself first.
void settleHubUpdate(const HubDrive& drive, const HubLog& log);
// Removes kept downloads whose package this catalogue no longer offers.
void dropUnofferedDownloads(const HubDrive& drive, const HubLog& log, const Manifest& manifest);

}  // namespace vesk
