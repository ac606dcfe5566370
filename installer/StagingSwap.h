#pragma once
// The three folders of an install and the two-rename swap that puts a staged
// version in place of the old one.
#include <cstdint>
#include <cstdio>
#include <string>

#include "installer/InstallFailure.h"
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
[[nodiscard]] bool clearStaging(const InstallFolders& folders);

// Removes the staging folder, reports why in failure and answers false.
[[nodiscard]] bool abandonStaging(const InstallFolders& folders, InstallFailure& failure, InstallFault kind,
                                  const std::string& about = std::string(), const std::string& detail = std::string());

// When a swap was cut between its two renames, the plug-in folder is missing
// and the retired folder holds the only copy of the old version: renames it
// back. True when it did.
[[nodiscard]] bool restoreRetired(const InstallFolders& folders);

// Swaps the complete staged version in, after making it durable on the drive;
// the plug-ins folder is synced after the last rename, before success is told.
// beforeSwap (may be null) first checks the staged version, then runs when an
// old version exists, just before it moves away; a refusal keeps the old
// version. A retired folder that may hold the only copy of the old version is
// never removed before the new version is in place.
// A stop (may be null) requested before the renames drops the staged version
// (stopped); once the old version has moved away the swap runs to its end.
[[nodiscard]] bool swapInStaging(const InstallFolders& folders, BeforeSwap* beforeSwap, InstallFailure& failure,
                                 const StopSignal* stop = nullptr);

// Opens stagingFolder + "/" + entryPath for writing, creating the folders on its way.
std::FILE* openStagedFile(const InstallFolders& folders, const std::string& entryPath, InstallFailure& failure);
// Closes a staged file: true when every byte reached the system. Its
// write-back starts at once, so the drive sync before the swap finds the
// staged files mostly on the medium already instead of writing them all then.
[[nodiscard]] bool closeStagedFile(std::FILE* file);
// Writes length bytes to a staged file a piece at a time, looking at the
// stop between pieces: stopped tells a stop from a short write.
[[nodiscard]] bool writeStagedData(std::FILE* file, const std::uint8_t* data, std::uint64_t length,
                                   const StopSignal* stop, bool& stopped);

}  // namespace vesk
