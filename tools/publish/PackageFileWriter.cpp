/*
 * Lists a plug-in folder and writes its files as one package, hashing the bytes as they go out.
 * packFolder checks the listing first, then drives PackageWriter: open with the number of entries,
 * addFile for each path, finish for the size and fingerprint. beginEntry and write are the steps
 * below addFile, and all bytes pass through put. A failure while a package is open closes and
 * deletes it, so the writer must be opened again before further use.
 */
#include "tools/publish/PackageFileWriter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "installer/FileHelpers.h"
#include "installer/PackageFormat.h"
#include "installer/PackageWriter.h"

namespace vesk::publish {

namespace {

constexpr std::size_t kIoBufferSize = 1048576;

std::string systemError() { return std::strerror(errno); }

}  // namespace

// Zero until a signal handler stores the signal's number here. A handler may set an object of this
// type, and volatile makes the loops read it afresh each time.
volatile std::sig_atomic_t writingInterrupted = 0;

bool summarizePackageFile(const std::string& path, PackageSummary& summary, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = "cannot read " + path + ": " + systemError();
        return false;
    }
    std::vector<std::uint8_t> buffer(kIoBufferSize);
    Blake2bStream hash;
    std::uint64_t size = 0;
    std::size_t got;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
        hash.update(buffer.data(), got);
        size += got;
    }
    // fread returns 0 both at the end and on an error; only ferror tells them apart, and it must
    // be asked before fclose.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        error = "cannot read " + path;
        return false;
    }
    summary.size = size;
    summary.fingerprint = toHex(hash.finish());
    return true;
}

// Removes a package left unfinished by an early return; after finish, file_ is null and the
// package stays.
PackageWriter::~PackageWriter() { discard(); }

void PackageWriter::discard() {
    // An open file_ marks an unfinished package, so a second call does nothing and a finished file
    // is not deleted.
    if (!file_) return;
    std::fclose(file_);
    file_ = nullptr;
    ::unlink(path_.c_str());
}

// Needs an open file_, which the callers check. A signal is noticed before each block, and a
// failure here deletes the partial package.
bool PackageWriter::put(const void* data, std::size_t length, std::string& error) {
    if (writingInterrupted) {
        error = "interrupted";
        discard();
        return false;
    }
    if (std::fwrite(data, 1, length, file_) != length) {
        error = "cannot write " + path_ + ": " + systemError();
        discard();
        return false;
    }
    // Hashed in the order written, headers included, so the fingerprint is that of the whole file,
    // as summarizePackageFile computes it.
    hash_.update(data, length);
    size_ += length;
    return true;
}

bool PackageWriter::open(const std::string& path, std::uint32_t entryCount, std::string& error) {
    discard();
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) {
        error = "cannot create " + path + ": " + systemError();
        return false;
    }
    path_ = path;
    struct stat info;
    // Remembered so that addFile can recognise the package itself among the files to pack,
    // whatever path leads to it.
    if (::fstat(::fileno(file_), &info) == 0) {
        device_ = info.st_dev;
        inode_ = info.st_ino;
    }
    hash_ = Blake2bStream();
    size_ = 0;
    // The number goes into the header before any entry is written, so beginEntry and finish hold
    // the caller to exactly this many.
    entriesLeft_ = entryCount;
    dataLeft_ = 0;
    std::vector<std::uint8_t> header;
    appendPackageHeader(header, entryCount);
    return put(header.data(), header.size(), error);
}

bool PackageWriter::beginEntry(const std::string& path, std::uint64_t dataLength, std::string& error) {
    if (!file_) {
        error = "no package is open";
        return false;
    }
    // An entry may begin only when the one before has all its data. A path may have at most 65535
    // bytes.
    if (dataLeft_ != 0 || entriesLeft_ == 0 || path.size() > 0xffff) {
        error = dataLeft_ != 0      ? "the previous entry is incomplete"
                : entriesLeft_ == 0 ? "more entries than announced"
                                    : "path too long for a package: " + path;
        discard();
        return false;
    }
    std::vector<std::uint8_t> header;
    appendEntryHeader(header, path, dataLength);
    --entriesLeft_;
    // The data still owed: an entry of 5 bytes starts at 5, a write of 3 leaves 2, and only at 0
    // may the next entry begin. An empty file is complete at once.
    dataLeft_ = dataLength;
    return put(header.data(), header.size(), error);
}

bool PackageWriter::write(const void* data, std::size_t length, std::string& error) {
    // Also met after an earlier failure, which has closed the package; going on would replace the
    // first error text with this one, so stop at the first false.
    if (!file_) {
        error = "no package is open";
        return false;
    }
    if (length > dataLeft_) {
        error = "more data than the entry announced";
        discard();
        return false;
    }
    dataLeft_ -= length;
    return put(data, length, error);
}

bool PackageWriter::addFile(const std::string& path, const std::string& sourcePath, std::string& error) {
    if (!file_) {
        error = "no package is open";
        return false;
    }
    std::FILE* source = std::fopen(sourcePath.c_str(), "rb");
    if (!source) {
        error = "cannot read " + sourcePath + ": " + systemError();
        discard();
        return false;
    }
    // The size and kind come from the file actually opened, not from an earlier look.
    struct stat info;
    bool ok = ::fstat(::fileno(source), &info) == 0 && S_ISREG(info.st_mode);
    if (!ok) {
        error = sourcePath + " is not a regular file";
    } else if (info.st_dev == device_ && info.st_ino == inode_) {
        // Packing the output into itself would read back what is being written.
        error = "the package " + path_ + " lies inside the folder being packed";
        ok = false;
    }
    if (!ok) discard();
    ok = ok && beginEntry(path, static_cast<std::uint64_t>(info.st_size), error);
    // Made for the first file with an entry and kept for the later ones.
    if (ok && buffer_.empty()) buffer_.resize(kIoBufferSize);
    std::size_t got;
    while (ok && (got = std::fread(buffer_.data(), 1, buffer_.size(), source)) > 0) {
        // write would refuse this too, but here the message can name the file. A file of 10 bytes
        // that grew to 12 gives got 12 with dataLeft_ 10.
        if (got > dataLeft_) {
            error = sourcePath + " grew while it was being packed";
            discard();
            ok = false;
        } else {
            ok = write(buffer_.data(), got, error);
        }
    }
    // The length is already in the entry header, so missing data cannot be made good: a file
    // announced with 10 bytes that ends after 7 leaves dataLeft_ at 3. A read error is told apart
    // from shrinking.
    if (ok && (std::ferror(source) || dataLeft_ != 0)) {
        error = std::ferror(source) ? "cannot read " + sourcePath : sourcePath + " shrank while it was being packed";
        discard();
        ok = false;
    }
    std::fclose(source);
    return ok;
}

bool PackageWriter::finish(PackageSummary& summary, std::string& error) {
    if (!file_) {
        error = "no package is open";
        return false;
    }
    if (dataLeft_ != 0 || entriesLeft_ != 0) {
        error = dataLeft_ != 0 ? "the last entry is incomplete" : "fewer entries than announced";
        discard();
        return false;
    }
    const bool closed = std::fclose(file_) == 0;
    // Cleared before the result is looked at: fclose ends the stream even when it fails, and
    // discard must not close it again.
    file_ = nullptr;
    if (!closed) {
        error = "cannot write " + path_ + ": " + systemError();
        ::unlink(path_.c_str());
        return false;
    }
    summary.size = size_;
    summary.fingerprint = toHex(hash_.finish());
    return true;
}

namespace {

// Walks the tree depth first and collects paths relative to root. It stops at the first entry that
// is neither folder nor regular file.
bool listBelow(const std::string& root, const std::string& relative, std::vector<std::string>& files,
               std::vector<std::string>& emptyFolders, std::string& error) {
    const std::string folder = relative.empty() ? root : root + "/" + relative;
    std::vector<std::string> names;
    if (!listFolder(folder, names)) {
        error = "cannot read folder " + folder + ": " + systemError();
        return false;
    }
    // Only a folder with no names counts; one that holds just an empty folder is not listed
    // itself. The root is left to packFolder, which refuses a folder without files.
    if (names.empty() && !relative.empty()) emptyFolders.push_back(relative);
    for (const std::string& name : names) {
        const std::string child = relative.empty() ? name : relative + "/" + name;
        struct stat info;
        // lstat shows a link as a link; following it could bring in files from outside the folder
        // or go round in a circle.
        if (::lstat((root + "/" + child).c_str(), &info) != 0) {
            error = "cannot examine " + child + ": " + systemError();
            return false;
        }
        if (S_ISLNK(info.st_mode)) {
            error = child + " is a symbolic link; a package carries regular files only";
            return false;
        }
        if (S_ISDIR(info.st_mode)) {
            if (!listBelow(root, child, files, emptyFolders, error)) return false;
        } else if (S_ISREG(info.st_mode)) {
            files.push_back(child);
        } else {
            error = child + " is not a regular file; a package carries regular files only";
            return false;
        }
    }
    return true;
}

}  // namespace

bool listPackageFiles(const std::string& folder, std::vector<std::string>& relativePaths,
                      std::vector<std::string>& emptyFolders, std::string& error) {
    relativePaths.clear();
    emptyFolders.clear();
    struct stat info;
    // stat follows links, so the folder given may itself be a link, unlike anything inside it.
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        error = folder + " is not a folder";
        return false;
    }
    if (!listBelow(folder, "", relativePaths, emptyFolders, error)) return false;
    // std::string compares as unsigned bytes, so this is byte-wise order.
    std::sort(relativePaths.begin(), relativePaths.end());
    // Sorted, so neither list depends on the order in which the system names the entries; for the
    // files this also keeps the order in the package the same.
    std::sort(emptyFolders.begin(), emptyFolders.end());
    return true;
}

std::uint64_t packageFileBytes(const std::string& folder) {
    std::vector<std::string> files, emptyFolders;
    std::string error;
    // Failures are not reported: an unreadable folder counts as 0, and a file that has vanished is
    // left out of the sum.
    if (!listPackageFiles(folder, files, emptyFolders, error)) return 0;
    std::uint64_t total = 0;
    for (const std::string& file : files) {
        struct stat info;
        if (::stat((folder + "/" + file).c_str(), &info) == 0) total += static_cast<std::uint64_t>(info.st_size);
    }
    return total;
}

bool packFolder(const std::string& folder, const std::string& packagePath, PackageSummary& summary, std::string& error,
                std::vector<std::string>* emptyFolders) {
    std::vector<std::string> paths;
    std::vector<std::string> empty;
    if (!listPackageFiles(folder, paths, empty, error)) return false;
    // Handed over before the checks below, so the caller gets the list even when packing is then
    // refused.
    if (emptyFolders) *emptyFolders = empty;
    if (paths.empty()) {
        error = folder + " holds no files";
        return false;
    }
    if (paths.size() > kMaxPackageEntries) {
        error = folder + " holds " + std::to_string(paths.size()) + " files; a package holds at most " +
                std::to_string(kMaxPackageEntries);
        return false;
    }
    // All paths are checked before the package is opened, so a refused name leaves packagePath
    // untouched.
    for (const std::string& path : paths) {
        if (path.size() > kMaxEntryPathLength) {
            error = "path longer than " + std::to_string(kMaxEntryPathLength) + " bytes: " + path;
            return false;
        }
        if (!isSafeEntryPath(path)) {
            error = "path the hub would refuse (a backslash, or an empty, \".\" or \"..\" segment): " + path;
            return false;
        }
    }

    // Lives only in this function, so any return before finish succeeds leaves no partial package
    // behind.
    PackageWriter writer;
    if (!writer.open(packagePath, static_cast<std::uint32_t>(paths.size()), error)) return false;
    for (const std::string& path : paths) {
        if (!writer.addFile(path, folder + "/" + path, error)) return false;
    }
    return writer.finish(summary, error);
}

}  // namespace vesk::publish
