#pragma once
// An update that keeps its folder where it is: the new version is staged in
// a folder inside it, a list of the staged files is made durable as the mark
// that the staged set is complete, and then each staged file is renamed over
// its old copy, one file (the library the workstation loads) last, so that
// at every instant the folder holds a whole copy of that file, old or new.
// Files of the old version that the new one lacks go after. FAT and exFAT
// drives cannot exchange two folders in one step, but they can rename a file
// over another; and a folder that stays in place keeps what its owner wrote
// there (records, log) without ever moving it.
//
// A run cut short is settled by the next one, or at start-up: with the mark
// on the drive it is finished, without it the staging is removed.
#include <string>
#include <vector>

#include "installer/InstallFailure.h"
#include "installer/InstallPackage.h"
#include "installer/StagingSwap.h"

namespace vesk {

// What an update in place must know of the folder's owner.
struct InPlaceUpdate {
    // Renamed over its old copy after every other file.
    std::string lastFile;
    // Names at the folder's top that belong to the owner, not to a release,
    // with every name that begins with one of them (its rotations, its
    // copies being written), compared without regard to case as FAT does: a
    // release's files of such names are left out, and the old ones are
    // never replaced or removed.
    std::vector<std::string> ownNames;
    // Out: the paths of the release left out for bearing such a name.
    std::vector<std::string> leftOut;
};

// plugin: the folder itself; staging: the folder inside it where the new
// version is unpacked; retired: unused (nothing moves aside).
InstallFolders inPlaceFolders(const std::string& folder);
// The mark that the staged set is complete, beside the staging folder.
std::string inPlaceMark(const std::string& folder);

// Before unpacking: a complete staged set left by a run cut short is
// finished, anything else of a staging removed. False when a staging is
// still there.
[[nodiscard]] bool clearInPlaceStaging(const InstallFolders& folders, const InPlaceUpdate& update);

// The staged version put in place, as described above. beforeSwap as for
// swapInStaging (checkStaged first; run with the folder itself). A failure
// before the mark keeps the old version whole; a rename that fails after it
// leaves the mark for the next run to finish.
[[nodiscard]] bool swapInPlace(const InstallFolders& folders, InPlaceUpdate& update, BeforeSwap* beforeSwap,
                               InstallFailure& failure);

// What a start-up found of an update in place of this folder.
enum class [[nodiscard]] LeftoverUpdate{
    none,      // nothing of one (or only the empty staging of a finished one, now removed)
    finished,  // a complete staged set, now in place
    undone,    // an incomplete staging, now removed
    stuck,     // a complete staged set that could not be put in place yet
};
LeftoverUpdate settleInPlaceUpdate(const std::string& folder, const InPlaceUpdate& update);

}  // namespace vesk
