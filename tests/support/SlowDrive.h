#pragma once
// A drive as slow as the SD cards the MPC takes, for tests (run as root):
// slow_drive.c, a FUSE file system over a folder of its own, takes written
// data at about 20 MB/s through the kernel's write-back cache. Two kinds:
// - Cache::small, the kernel's own limit for FUSE drives: it holds little,
//   so every write waits for the drive (unpacking and copying are slow);
// - Cache::large, the limit of an ordinary drive: writes are quick and every
//   sync waits in proportion to what is not yet written (syncs are slow).
//
// Contract: the constructor starts the helper and waits until its mount is
// there; check mounted() (error() says why not; available() is false where
// the helper was not built). The destructor unmounts (detaching a busy
// mount), ends the helper and removes the folders.
#include <cstdint>
#include <string>

#include "tests/support/ServerProcess.h"
#include "tests/support/TempDir.h"

namespace vesk::test {

class SlowDrive {
public:
    static constexpr double kBytesPerSecond = 20e6;
    static bool available();

    enum class Cache { small, large };
    explicit SlowDrive(Cache cache);
    ~SlowDrive();
    SlowDrive(const SlowDrive&) = delete;
    SlowDrive& operator=(const SlowDrive&) = delete;

    bool mounted() const { return mounted_; }
    // Mounted, with its cache set as asked.
    bool ready() const { return mounted_ && error_.empty(); }
    const std::string& error() const { return error_; }
    const std::string& path() const { return mountPoint_; }
    // The same place in the folder behind the drive, for laying out large
    // trees before a test without waiting for the drive.
    std::string behind(const std::string& pathOnDrive) const;

private:
    TempDir folder_;
    std::string backing_;
    std::string mountPoint_;
    ServerProcess helper_;
    bool mounted_ = false;
    std::string error_;
};

}  // namespace vesk::test
