#include "tests/support/ExfatDrive.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/loop.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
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
#ifndef VESK_TEST_NSENTER
#define VESK_TEST_NSENTER "nsenter"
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

// The file a loop device serves, as the kernel names it (" (deleted)" cut
// off), or empty when it serves none.
std::string backingFile(const std::string& device) {
    std::string file;
    if (!readFile("/sys/block/" + device.substr(device.rfind('/') + 1) + "/loop/backing_file", file)) return "";
    while (!file.empty() && file.back() == '\n') file.pop_back();
    const std::size_t deleted = file.find(" (deleted)");
    if (deleted != std::string::npos) file.erase(deleted);
    return file;
}

// Detaches a loop device only while it still serves file. A device listed a
// moment ago may have been freed since and taken by another test's drive;
// held open, it can be neither, so the look and the detach see one binding.
void detachIfServing(const std::string& device, const std::string& file) {
    const int held = ::open(device.c_str(), O_RDONLY | O_CLOEXEC);
    if (held < 0) return;
    if (backingFile(device) == file) (void)::ioctl(held, LOOP_CLR_FD, 0);
    ::close(held);
}

// Whether no mounted file system holds device any more. A mount claims its
// block device for itself, so an exclusive open succeeds only once the last
// mount of it is gone, which for exfat-fuse means it has written everything
// to the device and let go of it.
bool deviceReleased(const std::string& device) {
    const int fd = ::open(device.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// Mount points of device in the mount namespace whose table is at mountinfo.
std::vector<std::string> pointsOf(const std::string& mountinfo, const std::string& device) {
    std::vector<std::string> points;
    std::istringstream lines(readFile(mountinfo));
    std::string line;
    while (std::getline(lines, line)) {
        // "<id> <parent> <dev> <root> <point> <options> [fields] - <type> <source> <options>"
        std::istringstream fields(line);
        std::string id, parent, dev, root, point, field, type, source;
        if (!(fields >> id >> parent >> dev >> root >> point)) continue;
        while (fields >> field && field != "-") {
        }
        if (fields >> type >> source && source == device && type.rfind("fuse", 0) == 0) points.push_back(point);
    }
    return points;
}

// Unmounts device where other mount namespaces still have it. A namespace
// made while the drive was mounted (a test starting a server with unshare or
// "ip netns exec") took a copy of the mount, and that copy keeps exfat-fuse
// running after our unmount: the drive's last writes stay with it, unwritten
// to the image, until the namespace ends and exfat-fuse writes them over
// whatever the image holds by then. nsenter enters each such namespace and
// unmounts the copy there: a program of the machine's own, since entering a
// mount namespace needs a process of one thread, which a test program under
// the emulator or a sanitizer never is, even in a child.
void unmountCopies(const std::string& device) {
    char own[64] = {};
    if (::readlink("/proc/self/ns/mnt", own, sizeof own - 1) < 0) return;
    std::set<std::string> seen = {own};
    DIR* processes = ::opendir("/proc");
    if (processes == nullptr) return;
    while (const dirent* entry = ::readdir(processes)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
        const std::string process = std::string("/proc/") + entry->d_name;
        char name[64] = {};
        if (::readlink((process + "/ns/mnt").c_str(), name, sizeof name - 1) < 0 || !seen.insert(name).second) continue;
        const std::vector<std::string> points = pointsOf(process + "/mountinfo", device);
        std::string ignored;
        for (const std::string& point : points)
            if (!run({VESK_TEST_NSENTER, "--mount=" + process + "/ns/mnt", "--", "umount", point}, ignored))
                run({VESK_TEST_NSENTER, "--mount=" + process + "/ns/mnt", "--", "umount", "-l", point}, ignored);
    }
    ::closedir(processes);
}

// Waits until no mount anywhere holds device, unmounting the copies other
// namespaces have of it; false when one stays after seconds.
bool awaitRelease(const std::string& device, double seconds) {
    timespec start{}, now{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        if (deviceReleased(device)) return true;
        unmountCopies(device);
        if (deviceReleased(device)) return true;
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        if (static_cast<double>(now.tv_sec - start.tv_sec) > seconds) return false;
        // A namespace whose last process is ending lets go of its copy on its own, a moment later.
        const timespec pause{0, 10000000};
        ::nanosleep(&pause, nullptr);
    }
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
        if (abandoned(file)) detachIfServing(device, file);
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
    // exfat-fuse runs as a block device file system (fuseblk): the last
    // unmount of it waits until it has written everything out and let go of
    // the device.
    if (::umount2(mountPoint_.c_str(), 0) != 0) {
        error_ = "umount " + mountPoint_ + ": " + std::strerror(errno);
        return false;
    }
    mounted_ = false;
    // The image is copied and mounted again next: only once exfat-fuse has
    // let go of the device is everything written on it, and nothing more to come.
    const bool released = awaitRelease(device_, 30);
    if (!released) error_ = "exfat-fuse still holds " + device_ + " after the unmount of " + mountPoint_;
    detach();
    return released;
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
