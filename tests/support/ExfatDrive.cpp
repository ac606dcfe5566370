#include "tests/support/ExfatDrive.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include "tests/support/RunProgram.h"
#include "tests/support/TestFiles.h"

#ifndef VESK_TEST_MKFS_EXFAT
#define VESK_TEST_MKFS_EXFAT "mkfs.exfat"
#endif
#ifndef VESK_TEST_MOUNT_EXFAT_FUSE
#define VESK_TEST_MOUNT_EXFAT_FUSE "mount.exfat-fuse"
#endif
#ifndef VESK_TEST_LOSETUP
#define VESK_TEST_LOSETUP "losetup"
#endif

namespace vesk::test {

namespace {

const char* const kPrefix = "vesk-exfat-";

bool run(const std::vector<std::string>& argv, std::string& error, std::string* out = nullptr) {
    const ProgramResult result = runProgram(argv);
    if (result.started && result.exitCode == 0) {
        if (out != nullptr) *out = result.out;
        return true;
    }
    error = argv.front() + " failed: " + (result.started ? result.err + result.out : result.error);
    return false;
}

// Mount points listed by the kernel, with their types: "<point> <type>" per
// entry of /proc/self/mounts (octal escapes left as they are).
std::vector<std::pair<std::string, std::string>> mounts() {
    std::vector<std::pair<std::string, std::string>> result;
    std::istringstream lines(readFile("/proc/self/mounts"));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string source, point, type;
        if (fields >> source >> point >> type) result.emplace_back(point, type);
    }
    return result;
}

// Clears what drives of test processes that died left behind: their mount,
// their loop device, their folder. Names are /tmp/vesk-exfat-<pid>-XXXXXX.
void clearAbandoned() {
    std::string listing, ignored;
    run({VESK_TEST_LOSETUP, "--list", "--noheadings", "--output", "NAME,BACK-FILE"}, ignored, &listing);
    auto abandoned = [](const std::string& path) {
        const std::string start = std::string("/tmp/") + kPrefix;
        if (path.compare(0, start.size(), start) != 0) return false;
        const long pid = std::strtol(path.c_str() + start.size(), nullptr, 10);
        return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
    };
    std::vector<std::string> folders;
    for (const auto& entry : mounts()) {
        if (!abandoned(entry.first)) continue;
        ::umount2(entry.first.c_str(), MNT_DETACH);
        folders.push_back(entry.first.substr(0, entry.first.rfind('/')));
    }
    std::istringstream lines(listing);
    std::string device, file;
    while (lines >> device && std::getline(lines, file)) {
        file.erase(0, file.find_first_not_of(' '));
        // losetup marks a backing file that is gone with " (deleted)".
        const std::size_t deleted = file.find(" (deleted)");
        if (deleted != std::string::npos) file.erase(deleted);
        if (abandoned(file)) run({VESK_TEST_LOSETUP, "--detach", device}, ignored);
    }
    for (const std::string& folder : folders) removeTree(folder);
}

// Copies the file from to a new file to, leaving its holes as holes: the
// image is sparse and mostly empty, so only the written parts are read.
bool copySparse(const std::string& from, const std::string& to, std::string& error) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const off_t size = in >= 0 ? ::lseek(in, 0, SEEK_END) : -1;
    bool ok = in >= 0 && out >= 0 && size >= 0 && ::ftruncate(out, size) == 0;
    std::vector<char> buffer(std::size_t{1} << 20);
    for (off_t at = 0; ok && at < size;) {
        const off_t data = ::lseek(in, at, SEEK_DATA);
        if (data < 0) break;  // only a hole is left
        const off_t hole = ::lseek(in, data, SEEK_HOLE);
        ok = hole > data;
        for (off_t position = data; ok && position < hole;) {
            const auto length =
                static_cast<std::size_t>(std::min<off_t>(hole - position, static_cast<off_t>(buffer.size())));
            const ssize_t got = ::pread(in, buffer.data(), length, position);
            ok = got > 0 && ::pwrite(out, buffer.data(), static_cast<std::size_t>(got), position) == got;
            position += got > 0 ? got : 0;
        }
        at = hole;
    }
    if (!ok) error = "cannot copy " + from + " to " + to + ": " + std::strerror(errno);
    if (in >= 0) ::close(in);
    if (out >= 0 && ::close(out) != 0 && ok) {
        error = "cannot write " + to + ": " + std::strerror(errno);
        ok = false;
    }
    return ok;
}

}  // namespace

std::string mountType(const std::string& path) {
    std::string type;
    for (const auto& entry : mounts())
        if (entry.first == path) type = entry.second;  // the last one listed is the one on top
    return type;
}

ExfatDrive::ExfatDrive(std::uint64_t sizeBytes, Image where) : folder_(kPrefix + std::to_string(getpid())) {
    clearAbandoned();
    if (folder_.path().empty()) {
        error_ = "cannot create a temporary folder for the drive";
        return;
    }
    image_ = folder_.file("drive.img");
    if (where == Image::InMemory) {
        // Room for the image and a copy of it (its written part is small).
        const std::string memory = folder_.file("memory");
        if (!makeFolders(memory)) {
            error_ = "cannot create " + memory;
            return;
        }
        memory_ = std::make_unique<ScopedMount>(memory, 2 * sizeBytes);
        if (!memory_->mounted()) {
            error_ = memory_->error();
            return;
        }
        image_ = memory + "/drive.img";
    }
    mountPoint_ = folder_.file("mnt");
    const int fd = ::open(image_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const bool sized = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(sizeBytes)) == 0;
    if (fd >= 0) ::close(fd);
    if (!sized) {
        error_ = "cannot create the image " + image_ + ": " + std::strerror(errno);
        return;
    }
    if (!makeFolders(mountPoint_)) {
        error_ = "cannot create " + mountPoint_;
        return;
    }
    if (!run({VESK_TEST_MKFS_EXFAT, "-L", "VESKTEST", image_}, error_)) return;
    mount();
}

ExfatDrive::~ExfatDrive() {
    if (mounted_ && !unmount()) {
        ::umount2(mountPoint_.c_str(), MNT_DETACH);
        mounted_ = false;
    }
    detach();
}

bool ExfatDrive::attach() {
    if (!device_.empty()) return true;
    std::string out;
    if (!run({VESK_TEST_LOSETUP, "--find", "--show", image_}, error_, &out)) return false;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    if (out.empty()) {
        error_ = "losetup named no device";
        return false;
    }
    device_ = out;
    return true;
}

void ExfatDrive::detach() {
    if (device_.empty()) return;
    std::string ignored;
    // A device still held (a fuse process on its way out) is detached by the
    // kernel once released.
    run({VESK_TEST_LOSETUP, "--detach", device_}, ignored);
    device_.clear();
}

bool ExfatDrive::mount() {
    if (mounted_) return true;
    if (!attach()) return false;
    if (!run({VESK_TEST_MOUNT_EXFAT_FUSE, device_, mountPoint_}, error_)) {
        detach();
        return false;
    }
    if (mountType(mountPoint_).rfind("fuse", 0) != 0) {
        error_ = "exfat-fuse reported success but " + mountPoint_ + " is not mounted";
        detach();
        return false;
    }
    mounted_ = true;
    return true;
}

bool ExfatDrive::unmount() {
    if (!mounted_) return true;
    // exfat-fuse runs as a block device file system (fuseblk): umount waits
    // until it has written everything out and let go of the device.
    if (::umount2(mountPoint_.c_str(), 0) != 0) {
        error_ = "umount " + mountPoint_ + ": " + std::strerror(errno);
        return false;
    }
    mounted_ = false;
    detach();
    return true;
}

bool ExfatDrive::saveCopy() {
    copy_ = image_ + ".copy";
    return unmount() && copySparse(image_, copy_, error_) && mount();
}

bool ExfatDrive::restoreCopy() {
    if (copy_.empty()) {
        error_ = "no copy saved";
        return false;
    }
    return unmount() && copySparse(copy_, image_, error_) && mount();
}

}  // namespace vesk::test
