#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "base/StopSignal.h"
#include "installer/DriveSync.h"
#include "installer/FileHelpers.h"
#include "installer/InPlaceSwap.h"
#include "installer/InstallPackage.h"
#include "installer/PackageFormat.h"
#include "installer/PackageReader.h"
#include "installer/StagingSwap.h"

namespace vesk {

namespace {

constexpr std::size_t kCopyBufferSize = 1048576;

// The package being read: closed on every way out, exceptions included, and
// deleted as well when it is a temporary download.
class PackageBeingRead {
public:
    PackageBeingRead(const std::string& path, bool removeWhenRead)
        : path_(path), file_(std::fopen(path.c_str(), "rb")), remove_(removeWhenRead && file_ != nullptr) {}
    ~PackageBeingRead() { finish(); }
    PackageBeingRead(const PackageBeingRead&) = delete;
    PackageBeingRead& operator=(const PackageBeingRead&) = delete;

    std::FILE* get() const { return file_.get(); }
    // Done reading: closes it (and deletes a download) at once.
    void finish() {
        // Closed first, then deleted by name. Clearing remove_ makes a second call harmless: the
        // destructor calls this again and must not delete a file that has since taken the same
        // name.
        file_.reset();
        if (remove_) std::remove(path_.c_str());
        remove_ = false;
    }

private:
    std::string path_;
    OwnedFile file_;
    bool remove_;
};

// Removes the staging folder on every way out unless the swap took it over.
class StagingOwner {
public:
    explicit StagingOwner(const InstallFolders& folders) : folders_(folders) {}
    ~StagingOwner() {
        if (owned_) removeTree(folders_.staging);
    }
    StagingOwner(const StagingOwner&) = delete;
    StagingOwner& operator=(const StagingOwner&) = delete;
    void handOver() { owned_ = false; }

private:
    // Only a reference, so the InstallFolders must outlive this object; installFromFile declares
    // it first for that reason.
    const InstallFolders& folders_;
    bool owned_ = true;
};

// Copies length bytes from the package to out through buffer; a short read
// or write fails, and so does a stop (stopped set), looked at between pieces.
bool copyEntryData(PackageSource& package, std::FILE* out, std::uint64_t length, std::vector<std::uint8_t>& buffer,
                   const StopSignal* stop, bool& stopped) {
    WriteBehind behind(::fileno(out));
    std::uint64_t written = 0;
    while (length > 0) {
        if (stopRequested(stop)) {
            stopped = true;
            return false;
        }
        const std::size_t chunk = length < buffer.size() ? static_cast<std::size_t>(length) : buffer.size();
        if (package.read(buffer.data(), chunk) != chunk) return false;
        if (std::fwrite(buffer.data(), 1, chunk, out) != chunk) return false;
        length -= chunk;
        written += chunk;
        // A failed flush drops what it held: the entry is not whole.
        if (std::fflush(out) != 0) return false;
        behind.wrote(written);
    }
    return true;
}

// Reads, checks and writes the entries into the staging folder; failure tells the first one.
bool unpackEntries(std::FILE* file, std::uint64_t declaredSize, const InstallFolders& folders, InstallFailure& failure,
                   const StopSignal* stop) {
    FileSource package(file);
    PackageReader reader(package, declaredSize);
    if (!reader.begin()) {
        failure = InstallFailure{installFault(reader.fault()), "", ""};
        return false;
    }
    std::vector<std::uint8_t> buffer(kCopyBufferSize);
    std::string path;
    std::uint64_t length = 0;
    for (std::uint32_t i = 0; i < reader.entryCount(); ++i) {
        if (!reader.nextEntry(path, length)) {
            const bool unsafe = reader.fault() == PackageFault::unsafePath;
            failure = InstallFailure{installFault(reader.fault()), unsafe ? path : std::string(), ""};
            return false;
        }
        OwnedFile out(openStagedFile(folders, path, failure));
        if (!out) return false;
        bool stopped = false;
        const bool copied = copyEntryData(package, out.get(), length, buffer, stop, stopped);
        const bool closed = closeStagedFile(out.release());
        if (stopped) {
            failure = InstallFailure{InstallFault::stopped, "", ""};
            return false;
        }
        if (!copied || !closed) {
            failure = InstallFailure{InstallFault::driveFull, path, ""};
            return false;
        }
    }
    return true;
}

// removePackage: the package is a temporary download, deleted once read.
// inPlace: not null for an update in place of the folder.
bool installFromFile(const std::string& packagePath, std::uint64_t declaredSize, const std::string& pluginsFolder,
                     const std::string& folder, InstallFailure& failure, BeforeSwap* beforeSwap, bool removePackage,
                     InPlaceUpdate* inPlace, const StopSignal* stop) {
    if (!isValidFolderName(folder)) {
        failure = InstallFailure{InstallFault::badFolderName, folder, ""};
        return false;
    }
    PackageBeingRead package(packagePath, removePackage);
    if (!package.get()) {
        failure = InstallFailure{InstallFault::unreadable, packagePath, ""};
        return false;
    }
    const InstallFolders folders =
        inPlace ? inPlaceFolders(pluginsFolder + "/" + folder) : installFolders(pluginsFolder, folder);
    StagingOwner staging(folders);
    bool unpacked = false;
    if (inPlace ? !clearInPlaceStaging(folders, *inPlace) : !clearStaging(folders))
        failure = InstallFailure{InstallFault::cannotCreateFolder, folders.staging, ""};
    else
        unpacked = unpackEntries(package.get(), declaredSize, folders, failure, stop);
    package.finish();
    if (!unpacked) return false;
    // The hub's own update in place runs to its end once staged (installer/InPlaceSwap.h).
    const bool swapped = inPlace ? swapInPlace(folders, *inPlace, beforeSwap, failure)
                                 : swapInStaging(folders, beforeSwap, failure, stop);
    staging.handOver();  // the swap has moved it in or removed it
    return swapped;
}

}  // namespace

bool installPackageFile(const std::string& packagePath, std::uint64_t declaredSize, const std::string& pluginsFolder,
                        const std::string& folder, InstallFailure& failure) {
    return installPackageFile(packagePath, declaredSize, pluginsFolder, folder, failure, nullptr);
}

bool installPackageFile(const std::string& packagePath, std::uint64_t declaredSize, const std::string& pluginsFolder,
                        const std::string& folder, InstallFailure& failure, BeforeSwap* beforeSwap,
                        const StopSignal* stop) {
    return installFromFile(packagePath, declaredSize, pluginsFolder, folder, failure, beforeSwap, false, nullptr, stop);
}

bool installDownloadedPackage(const std::string& packagePath, std::uint64_t declaredSize,
                              const std::string& pluginsFolder, const std::string& folder, InstallFailure& failure,
                              BeforeSwap* beforeSwap) {
    return installFromFile(packagePath, declaredSize, pluginsFolder, folder, failure, beforeSwap, true, nullptr,
                           nullptr);
}

bool installDownloadedPackage(const std::string& packagePath, std::uint64_t declaredSize,
                              const std::string& pluginsFolder, const std::string& folder, InstallFailure& failure,
                              BeforeSwap* beforeSwap, InPlaceUpdate* inPlace, const StopSignal* stop) {
    return installFromFile(packagePath, declaredSize, pluginsFolder, folder, failure, beforeSwap, true, inPlace, stop);
}

}  // namespace vesk
