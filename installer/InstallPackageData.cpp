/*
 * Installs a package that is already whole in memory. The shorter overloads fill in null for the
 * options they lack and end in the last one, which checks the folder name, the fingerprint and the
 * entry table before it touches the drive. It then writes each entry into a staging folder and
 * hands that to one of two swaps, chosen by whether inPlace is null.
 */
#include <cstdint>
#include <cstdio>
#include <vector>

#include "base/Crypto.h"
#include "installer/FileHelpers.h"
#include "installer/InPlaceSwap.h"
#include "installer/InstallPackage.h"
#include "installer/PackageFormat.h"
#include "installer/StagingSwap.h"

namespace vesk {

namespace {
// Compares text exactly, so expected must be written the way toHex() writes it.
bool fingerprintMatches(const std::uint8_t* data, std::uint64_t size, const std::string& expected) {
    // A buffer larger than the address space cannot exist; its size is simply wrong.
    if (size > SIZE_MAX) return false;
    return toHex(blake2b512(data, static_cast<std::size_t>(size))) == expected;
}
}  // namespace

bool installPackageData(const std::uint8_t* data, std::uint64_t size, const std::string& expectedFingerprint,
                        const std::string& pluginsFolder, const std::string& folder, InstallFailure& failure) {
    return installPackageData(data, size, expectedFingerprint, pluginsFolder, folder, failure, nullptr);
}

bool installPackageData(const std::uint8_t* data, std::uint64_t size, const std::string& expectedFingerprint,
                        const std::string& pluginsFolder, const std::string& folder, InstallFailure& failure,
                        BeforeSwap* beforeSwap) {
    return installPackageData(data, size, expectedFingerprint, pluginsFolder, folder, failure, beforeSwap, nullptr);
}

bool installPackageData(const std::uint8_t* data, std::uint64_t size, const std::string& expectedFingerprint,
                        const std::string& pluginsFolder, const std::string& folder, InstallFailure& failure,
                        BeforeSwap* beforeSwap, InPlaceUpdate* inPlace, const StopSignal* stop) {
    // Checked first, because the name becomes part of the paths that are cleared and written
    // below.
    if (!isValidFolderName(folder)) {
        failure = InstallFailure{InstallFault::badFolderName, folder, ""};
        return false;
    }
    if (!fingerprintMatches(data, size, expectedFingerprint)) {
        failure = InstallFailure{InstallFault::fingerprintMismatch, "", ""};
        return false;
    }
    // Every entry is checked before anything is written.
    std::vector<PackageEntry> entries;
    // Entry offsets are added to data further down without another check, so parsing has to
    // succeed before the loop; it fills in failure itself.
    if (!parsePackage(data, size, entries, failure)) return false;

    // The same choice is made three times, for the folders, the clearing and the swap, and the
    // three must agree.
    const InstallFolders folders =
        inPlace ? inPlaceFolders(pluginsFolder + "/" + folder) : installFolders(pluginsFolder, folder);
    if (inPlace ? !clearInPlaceStaging(folders, *inPlace) : !clearStaging(folders))
        return abandonStaging(folders, failure, InstallFault::cannotCreateFolder, folders.staging);
    for (const PackageEntry& entry : entries) {
        std::FILE* file = openStagedFile(folders, entry.path, failure);
        if (!file) {
            // openStagedFile() has already said what went wrong, so the tree is removed directly
            // and its failure is left as it is.
            removeTree(folders.staging);
            return false;
        }
        bool stopped = false;
        const bool written = writeStagedData(file, data + entry.dataOffset, entry.dataLength, stop, stopped);
        // Closed before either result is looked at, so no path out of the loop leaves the file
        // open.
        const bool closed = closeStagedFile(file);
        // Asked before the write result, so that a write cut short by a stop is reported as
        // stopped and not as a full drive.
        if (stopped) return abandonStaging(folders, failure, InstallFault::stopped);
        // The close counts as much as the write, since buffered bytes can fail to reach the drive
        // as late as that.
        if (!written || !closed) return abandonStaging(folders, failure, InstallFault::driveFull, entry.path);
    }
    // The hub's own update in place runs to its end once staged (installer/InPlaceSwap.h).
    return inPlace ? swapInPlace(folders, *inPlace, beforeSwap, failure)
                   : swapInStaging(folders, beforeSwap, failure, stop);
}

}  // namespace vesk
