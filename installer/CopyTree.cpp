#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <utility>
#include <vector>

#include "base/StopSignal.h"
#include "installer/DriveSync.h"
#include "installer/FileHelpers.h"

namespace vesk {

namespace {

constexpr std::size_t kCopyChunk = 65536;
constexpr std::uint64_t kWriteBehindStep = 1048576;

using FolderIdentity = std::pair<dev_t, ino_t>;

bool copyFile(const std::string& source, const std::string& destination, const StopSignal* stop,
              CopyTreeReport& report) {
    std::FILE* in = std::fopen(source.c_str(), "rb");
    if (!in) return false;
    std::FILE* out = std::fopen(destination.c_str(), "wb");
    if (!out) {
        std::fclose(in);
        return false;
    }
    std::vector<unsigned char> buffer(kCopyChunk);
    bool reachedEnd = false;
    // A large preset (a sampled one) is written back as it is copied.
    WriteBehind behind(::fileno(out));
    std::uint64_t copied = 0;
    for (;;) {
        if (stopRequested(stop)) {
            report.stopped = true;
            break;
        }
        const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), in);
        if (got == 0) {
            // A read error also reads as 0 bytes; only a true end of file is a complete copy.
            reachedEnd = !std::ferror(in);
            break;
        }
        if (std::fwrite(buffer.data(), 1, got, out) != got) break;
        copied += got;
        if (copied % kWriteBehindStep == 0) {
            // A failed flush drops what it held: the copy is not whole.
            if (std::fflush(out) != 0) break;
            behind.wrote(copied);
        }
    }
    std::fclose(in);
    const bool closed = std::fclose(out) == 0;
    return reachedEnd && closed;
}

// A link whose target cannot be reached: recreated as the same link.
bool copyDanglingLink(const std::string& source, const std::string& destination, CopyTreeReport& report) {
    std::vector<char> target(4096);
    const ssize_t length = ::readlink(source.c_str(), target.data(), target.size());
    // readlink cuts a long target without saying so. A result that fills all 4096 bytes may be cut
    // and counts as a failure; 4095 is the longest accepted.
    if (length < 0 || static_cast<std::size_t>(length) >= target.size()) {
        report.failedPath = source;
        return false;
    }
    // Not every file system can hold links, so one that cannot be made is listed as skipped and
    // the copy goes on.
    if (::symlink(std::string(target.data(), static_cast<std::size_t>(length)).c_str(), destination.c_str()) != 0)
        report.skipped.push_back(source);
    return true;
}

// ancestors holds the folders being copied on the way down to source: meeting
// one of them again (through a link) would recurse without end.
bool copyTreeBelow(const std::string& source, const std::string& destination, std::vector<FolderIdentity>& ancestors,
                   CopyTreeReport& report, const StopSignal* stop) {
    if (stopRequested(stop)) {
        report.stopped = true;
        report.failedPath = source;
        return false;
    }
    struct stat info;
    if (::stat(source.c_str(), &info) != 0) {
        struct stat link;
        if (::lstat(source.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            return copyDanglingLink(source, destination, report);
        report.failedPath = source;
        return false;
    }
    if (S_ISREG(info.st_mode)) {
        if (copyFile(source, destination, stop, report)) return true;
        report.failedPath = source;
        return false;
    }
    if (!S_ISDIR(info.st_mode)) return true;  // devices, pipes and sockets are not copied

    const FolderIdentity self{info.st_dev, info.st_ino};
    for (const FolderIdentity& ancestor : ancestors) {
        if (ancestor == self) {
            report.failedPath = source;
            return false;
        }
    }

    std::vector<std::string> names;
    if (!makeFolders(destination) || !listFolder(source, names)) {
        report.failedPath = source;
        return false;
    }
    ancestors.push_back(self);
    bool copied = true;
    for (const std::string& name : names) {
        if (!copyTreeBelow(source + "/" + name, destination + "/" + name, ancestors, report, stop)) {
            copied = false;
            break;
        }
    }
    ancestors.pop_back();
    return copied;
}

}  // namespace

bool copyTree(const std::string& source, const std::string& destination) {
    CopyTreeReport report;
    return copyTree(source, destination, report);
}

bool copyTree(const std::string& source, const std::string& destination, CopyTreeReport& report,
              const StopSignal* stop) {
    std::vector<FolderIdentity> ancestors;
    return copyTreeBelow(source, destination, ancestors, report, stop);
}

}  // namespace vesk
