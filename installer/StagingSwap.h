#pragma once
// The three folders of an install and the two-rename swap that puts a staged
// version in place of the old one.
#include <cstdio>
#include <string>

#include "installer/InstallPackage.h"

namespace vesk {

struct InstallFolders {
    std::string plugin;   // pluginsFolder + "/" + folder
    std::string staging;  // plugin + ".part": the new version is unpacked here
    std::string retired;  // plugin + ".old": the old version waits here during the swap
};

InstallFolders installFolders(const std::string& pluginsFolder, const std::string& folder);

// Removes a leftover staging folder; false when anything of it is still there,
// since its stray files would otherwise end up in the new version.
bool clearStaging(const InstallFolders& folders);

// Removes the staging folder, puts text into error and answers false.
bool abandonStaging(const InstallFolders& folders, std::string& error, const std::string& text);

// Swaps the complete staged version in. beforeSwap (may be null) runs when an
// old version exists, just before it moves away; its refusal keeps the old version.
bool swapInStaging(const InstallFolders& folders, BeforeSwap* beforeSwap, std::string& error);

// Opens stagingFolder + "/" + entryPath for writing, creating the folders on its way.
std::FILE* openStagedFile(const InstallFolders& folders, const std::string& entryPath, std::string& error);

}  // namespace vesk
