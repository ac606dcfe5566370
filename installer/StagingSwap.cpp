#include "installer/StagingSwap.h"

#include <sys/stat.h>

#include <cstdio>

#include "installer/FileHelpers.h"

namespace vesk {

InstallFolders installFolders(const std::string& pluginsFolder, const std::string& folder) {
    InstallFolders folders;
    folders.plugin = pluginsFolder + "/" + folder;
    folders.staging = folders.plugin + ".part";
    folders.retired = folders.plugin + ".old";
    return folders;
}

bool clearStaging(const InstallFolders& folders) {
    removeTree(folders.staging);
    struct stat info;
    return ::lstat(folders.staging.c_str(), &info) != 0;
}

bool abandonStaging(const InstallFolders& folders, std::string& error, const std::string& text) {
    removeTree(folders.staging);
    error = text;
    return false;
}

std::FILE* openStagedFile(const InstallFolders& folders, const std::string& entryPath, std::string& error) {
    const std::string outputPath = folders.staging + "/" + entryPath;
    // Only the staging folder and what lies in it are created: the plug-ins
    // folder must be there already (a drive pulled meanwhile is not remade).
    const std::string pluginsFolder = folders.plugin.substr(0, folders.plugin.rfind('/'));
    if (!makeFoldersBelow(pluginsFolder, outputPath.substr(0, outputPath.rfind('/')))) {
        error = "cannot create folder";
        return nullptr;
    }
    std::FILE* file = std::fopen(outputPath.c_str(), "wb");
    if (!file) error = "cannot write " + entryPath;
    return file;
}

bool swapInStaging(const InstallFolders& folders, BeforeSwap* beforeSwap, std::string& error) {
    removeTree(folders.retired);
    const bool hadOldVersion = isDirectory(folders.plugin);
    if (hadOldVersion) {
        if (beforeSwap) {
            std::string hookError;
            if (!beforeSwap->run(folders.plugin, hookError)) return abandonStaging(folders, error, hookError);
        }
        if (std::rename(folders.plugin.c_str(), folders.retired.c_str()) != 0)
            return abandonStaging(folders, error, "cannot replace the old version");
    }
    if (std::rename(folders.staging.c_str(), folders.plugin.c_str()) == 0) {
        removeTree(folders.retired);
        return true;
    }
    if (hadOldVersion) std::rename(folders.retired.c_str(), folders.plugin.c_str());
    return abandonStaging(folders, error, "cannot install");
}

}  // namespace vesk
