// The room an install needs against what its drive has free.
#include "hub/commands/InstallRoom.h"

#include <sys/stat.h>

#include "hub/HubDisplay.h"
#include "hub/HubDrive.h"
#include "hub/Messages.h"
#include "hub/Outcome.h"
#include "installer/DriveRoom.h"
#include "installer/FileHelpers.h"
#include "installer/PackageIndex.h"
#include "installer/StagingSwap.h"

namespace vesk {

namespace {

// Bytes of a file already on the drive; 0 when there is none.
std::uint64_t lengthOnDrive(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

// The clusters the files below folder take (none when there is no folder).
std::uint64_t roomTaken(const std::string& folder, std::uint64_t clusterSize) {
    std::uint64_t room = 0;
    visitTree(folder, [&room, clusterSize](const std::string&, const std::string&, const struct stat& info) {
        if (S_ISREG(info.st_mode))
            room = saturatingAdd(room, clusterRound(static_cast<std::uint64_t>(info.st_size), clusterSize));
    });
    return room;
}

// With an index: the new folder, less what a staging kept for this install
// takes already, whose files are reused or removed before anything is written.
std::uint64_t roomWithIndex(const InstallJob& job, const PackageIndex& index, std::uint64_t clusterSize) {
    const std::uint64_t room = folderRoom(index, clusterSize);
    const std::uint64_t staged =
        roomTaken(installFolders(job.context.drive.pluginsFolder(), job.entry.folder).staging, clusterSize);
    return room > staged ? room - staged : 0;
}

}  // namespace

std::uint64_t roomWithoutIndex(const InstallJob& job, bool chunked, std::uint64_t clusterSize) {
    const std::uint64_t size = job.package.size;
    const std::uint64_t room = clusterRound(size, clusterSize);
    if (!chunked) return room;
    // A kept download is either gone on with or removed: its bytes are room either way.
    const std::uint64_t kept = lengthOnDrive(job.context.drive.pluginsFolder() + "/" + job.entry.folder + ".dl");
    return saturatingAdd(room, clusterRound(kept < size ? size - kept : 0, clusterSize));
}

bool haveRoom(InstallJob& job, const PackageIndex* index, bool chunked) {
    DriveSpace space;
    if (!driveSpace(job.context.drive.pluginsFolder(), space)) return true;
    const std::uint64_t needed =
        index ? roomWithIndex(job, *index, space.clusterSize) : roomWithoutIndex(job, chunked, space.clusterSize);
    if (needed <= space.freeBytes) return true;
    tellOutcome(job.context.display, job.context.log, messages::noRoom(job.displayName, needed, space.freeBytes),
                messages::logNoRoom(job.displayName, needed, space.freeBytes));
    return false;
}

}  // namespace vesk
