#pragma once
// An exFAT drive for tests, like the MPC's removable drives (tests run as
// root).
//
// Contract:
// - The constructor makes an image file of sizeBytes (sparse), formats it
//   with mkfs.exfat (exfatprogs), attaches it to a free loop device
//   (losetup) and mounts that with exfat-fuse (this kernel has no exFAT
//   driver) on a folder of its own: path(). Check mounted(); error() says
//   what failed. Everything lives in one temporary folder.
// - unmount() and mount() take the drive away and bring it back with its
//   contents (what was written and synced before unmount() is there again).
//   unmount() returns once exfat-fuse has written everything to the image and
//   let go of it, also where other processes' mount namespaces took a copy
//   of the mount (those copies are unmounted too).
// - The destructor unmounts (detaching a busy mount), detaches the loop
//   device and removes the image and folders, so a test that fails midway
//   (an ASSERT that returns early) leaves nothing behind. A test process
//   that dies without its destructors leaves a mount and a loop device: the
//   next ExfatDrive made on this machine clears those of processes that
//   no longer run.
// - With Image::InMemory the image lies on a tmpfs of the drive's own
//   instead of the disk: the exFAT drive is the same, but its syncs and the
//   copies below cost no disk writes.
// - saveCopy() keeps a copy of the whole image as it is now; restoreCopy()
//   puts that copy back, so the drive holds again exactly what it held
//   (both unmount the drive around the copying and mount it again).
#include <cstdint>
#include <memory>
#include <string>

#include "tests/support/ScopedMount.h"
#include "tests/support/TempDir.h"

namespace vesk::test {

class ExfatDrive {
public:
    enum class Image { OnDisk, InMemory };
    explicit ExfatDrive(std::uint64_t sizeBytes = 256ull * 1048576, Image where = Image::OnDisk);
    ~ExfatDrive();
    ExfatDrive(const ExfatDrive&) = delete;
    ExfatDrive& operator=(const ExfatDrive&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }
    // Where the drive is mounted (also while unmounted: the empty folder).
    const std::string& path() const { return mountPoint_; }
    // The loop device, e.g. "/dev/loop3"; empty once detached.
    const std::string& device() const { return device_; }

    bool unmount();
    bool mount();
    bool saveCopy();
    bool restoreCopy();

private:
    bool attach();
    void detach();

    TempDir folder_;
    std::string image_;
    std::string copy_;                     // the image as saveCopy() found it
    std::unique_ptr<ScopedMount> memory_;  // the tmpfs holding the image, if any
    std::string mountPoint_;
    std::string device_;
    bool mounted_ = false;
    std::string error_;
};

// The file system type the kernel lists for the mount at path ("fuseblk"
// for exfat-fuse), or empty when path is no mount point.
std::string mountType(const std::string& path);

}  // namespace vesk::test
