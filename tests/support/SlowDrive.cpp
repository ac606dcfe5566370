#include "tests/support/SlowDrive.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/sysmacros.h>

#include <fstream>

#include "tests/support/ExfatDrive.h"
#include "tests/support/TestFiles.h"

namespace vesk::test {

bool SlowDrive::available() {
#ifdef VESK_TEST_SLOW_DRIVE
    return ::access(VESK_TEST_SLOW_DRIVE, X_OK) == 0;
#else
    return false;
#endif
}

namespace {
// The kernel's knob of the drive's write-back cache, under /sys/class/bdi.
bool setCacheKnob(const std::string& mountPoint, const char* knob, const char* value) {
    struct stat info {};
    if (::stat(mountPoint.c_str(), &info) != 0) return false;
    const std::string path =
        "/sys/class/bdi/" + std::to_string(major(info.st_dev)) + ":" + std::to_string(minor(info.st_dev)) + "/" + knob;
    return writeFile(path, value);
}

// Whether this process maps a file from below folder: a library loaded from
// the drive, which stays mapped for the life of the process.
bool mapsFileBelow(const std::string& folder) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(folder + "/") != std::string::npos) return true;
    return false;
}
}  // namespace

SlowDrive::SlowDrive(Cache cache) : folder_("vesk-slow-drive") {
    if (!available()) {
        error_ = "the slow drive's helper was not built (libfuse3-dev, scripts/install-deps)";
        return;
    }
    backing_ = folder_.path() + "/backing";
    mountPoint_ = folder_.path() + "/mount";
    if (folder_.path().empty() || ::mkdir(backing_.c_str(), 0777) != 0 || ::mkdir(mountPoint_.c_str(), 0777) != 0) {
        error_ = "cannot make the slow drive's folders";
        return;
    }
#ifdef VESK_TEST_SLOW_DRIVE
    ServerLaunch launch;
    launch.argv = {VESK_TEST_SLOW_DRIVE, backing_, mountPoint_, std::to_string(static_cast<long>(kBytesPerSecond))};
    launch.outputPath = folder_.path() + "/helper.log";
    if (!helper_.start(launch, error_)) return;
    const ServerWait waited = helper_.waitUntil([this] { return mountType(mountPoint_) == "fuse.slow_drive"; }, 30);
    if (waited != ServerWait::ready) {
        error_ = waited == ServerWait::exited ? "slow_drive ended before it mounted" : "slow_drive did not mount";
        return;
    }
    mounted_ = true;
    // Like a block device's: no limit of its own, only the system's.
    if (cache == Cache::large &&
        (!setCacheKnob(mountPoint_, "strict_limit", "0") || !setCacheKnob(mountPoint_, "max_ratio", "100")))
        error_ = "cannot set the slow drive's cache (/sys/class/bdi)";
#else
    (void)cache;
#endif
}

std::string SlowDrive::behind(const std::string& pathOnDrive) const {
    if (pathOnDrive.compare(0, mountPoint_.size(), mountPoint_) != 0) return std::string();
    return backing_ + pathOnDrive.substr(mountPoint_.size());
}

SlowDrive::~SlowDrive() {
    // The cached writes not yet on the drive are of no use to anybody: a
    // lazy unmount drops the mount at once, and the helper's end lets go of
    // what the kernel still held for it.
    const bool mapped = mounted_ && mapsFileBelow(mountPoint_);
    if (mounted_) ::umount2(mountPoint_.c_str(), MNT_DETACH);
    // A library loaded from the drive is never unloaded, and its pages are
    // read through the helper when they are needed, up to the exit handlers
    // it registered: the helper then serves it until the process ends and
    // the kernel lets the detached drive go, and ends by itself.
    if (mapped)
        helper_.release();
    else
        helper_.stop();
}

}  // namespace vesk::test
