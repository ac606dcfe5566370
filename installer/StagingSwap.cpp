#include "installer/StagingSwap.h"

#include <sys/stat.h>

#include <cstdio>

#include "base/Paths.h"
#include "base/StopSignal.h"
#include "installer/DriveSync.h"
#include "installer/FileHelpers.h"

namespace vesk {

namespace {
// A tenth of a second of writing on a slow card, at most, between two looks at the stop.
constexpr std::uint64_t kWritePiece = 2097152;

// A directory itself, not a link to one.
bool isRealFolder(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}
}  // namespace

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

bool abandonStaging(const InstallFolders& folders, InstallFailure& failure, InstallFault kind, const std::string& about,
                    const std::string& detail) {
    removeTree(folders.staging);
    failure = InstallFailure{kind, about, detail};
    return false;
}

std::FILE* openStagedFile(const InstallFolders& folders, const std::string& entryPath, InstallFailure& failure) {
    const std::string outputPath = folders.staging + "/" + entryPath;
    // Only the staging folder and what lies in it are created: the plug-ins
    // folder must be there already (a drive pulled meanwhile is not remade).
    const std::string pluginsFolder = parentFolder(folders.plugin);
    const std::string entryFolder = parentFolder(outputPath);
    if (!makeFoldersBelow(pluginsFolder, entryFolder)) {
        failure = InstallFailure{InstallFault::cannotCreateFolder, entryFolder, ""};
        return nullptr;
    }
    std::FILE* file = std::fopen(outputPath.c_str(), "wb");
    if (!file) failure = InstallFailure{InstallFault::cannotWriteEntry, entryPath, ""};
    return file;
}

bool closeStagedFile(std::FILE* file) {
    const bool flushed = std::fflush(file) == 0;
    if (flushed) startWriteBack(::fileno(file));
    return std::fclose(file) == 0 && flushed;
}

bool writeStagedData(std::FILE* file, const std::uint8_t* data, std::uint64_t length, const StopSignal* stop,
                     bool& stopped) {
    stopped = false;
    WriteBehind behind(::fileno(file));
    for (std::uint64_t done = 0; done < length;) {
        if (stopRequested(stop)) {
            stopped = true;
            return false;
        }
        const std::size_t piece = static_cast<std::size_t>(length - done < kWritePiece ? length - done : kWritePiece);
        if (std::fwrite(data + done, 1, piece, file) != piece) return false;
        done += piece;
        if (length > kWritePiece) {
            // A failed flush drops what it held: the entry is not whole.
            if (std::fflush(file) != 0) return false;
            behind.wrote(done);
        }
    }
    return true;
}

bool restoreRetired(const InstallFolders& folders) {
    struct stat info;
    if (::lstat(folders.plugin.c_str(), &info) == 0) return false;
    if (::lstat(folders.retired.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    if (std::rename(folders.retired.c_str(), folders.plugin.c_str()) != 0) return false;
    (void)syncFolder(parentFolderOrWorking(folders.plugin));
    return true;
}

bool swapInStaging(const InstallFolders& folders, BeforeSwap* beforeSwap, InstallFailure& failure,
                   const StopSignal* stop) {
    if (stopRequested(stop)) return abandonStaging(folders, failure, InstallFault::stopped);
    std::string checkError;
    if (beforeSwap && !beforeSwap->checkStaged(folders.staging, checkError))
        return abandonStaging(folders, failure, InstallFault::refusedBeforeSwap, folders.staging, checkError);
    // A swap cut between its two renames left the old version only in the
    // retired folder. It goes only once the plug-in folder is a real folder
    // again; while it is not (the rename back failed, or the name is taken by
    // a file or a link), the retired folder is the old version, and it stays
    // until the new version is in place.
    (void)restoreRetired(folders);  // what the folders then are tells
    const bool onlyInRetired = !isRealFolder(folders.plugin) && isRealFolder(folders.retired);
    if (!onlyInRetired) removeTree(folders.retired);
    const bool hadOldVersion = !onlyInRetired && isDirectory(folders.plugin);
    if ((hadOldVersion || onlyInRetired) && beforeSwap) {
        std::string hookError;
        const std::string& oldVersion = onlyInRetired ? folders.retired : folders.plugin;
        if (!beforeSwap->run(oldVersion, hookError)) {
            if (stopRequested(stop)) return abandonStaging(folders, failure, InstallFault::stopped);
            return abandonStaging(folders, failure, InstallFault::refusedBeforeSwap, oldVersion, hookError);
        }
    }
    // Every staged byte reaches the medium before any rename does (the
    // presets backup has synced itself): the staged files a piece at a time,
    // so that a stop is seen between pieces, then the drive.
    const std::string pluginsFolder = parentFolderOrWorking(folders.plugin);
    const SyncOutcome staged = writeOutTree(folders.staging, stop);
    if (staged == SyncOutcome::stopped) return abandonStaging(folders, failure, InstallFault::stopped);
    if (staged != SyncOutcome::synced || !syncDrive(pluginsFolder))
        return abandonStaging(folders, failure, InstallFault::driveFull, pluginsFolder);
    if (stopRequested(stop)) return abandonStaging(folders, failure, InstallFault::stopped);
    if (hadOldVersion && std::rename(folders.plugin.c_str(), folders.retired.c_str()) != 0)
        return abandonStaging(folders, failure, InstallFault::cannotMoveOldVersion, folders.plugin);
    if (std::rename(folders.staging.c_str(), folders.plugin.c_str()) == 0) {
        // The new name is durable before the caller reports success; a failure
        // here cannot be undone and leaves the same state a power cut would.
        (void)syncFolder(pluginsFolder);
        // A stop leaves the rest of the old version to the next start-up's tidying.
        (void)removeTree(folders.retired, stop);
        return true;
    }
    // When the old version cannot be put back, it stays in the retired
    // folder, where the next install finds it.
    if (hadOldVersion) std::rename(folders.retired.c_str(), folders.plugin.c_str());
    (void)syncFolder(pluginsFolder);
    return abandonStaging(folders, failure, InstallFault::cannotInstall, folders.plugin);
}

}  // namespace vesk
