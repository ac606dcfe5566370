#pragma once
// A tmpfs of limited size mounted over a folder for as long as the object
// lives (tests run as root), and the filler that leaves only so many bytes
// free on it. Full and read-only drives are made with these.
#include <cstdint>
#include <string>

namespace vesk::test {

class ScopedMount {
public:
    // Mounts a tmpfs of sizeBytes over folder, read-only when asked.
    ScopedMount(std::string folder, std::uint64_t sizeBytes, bool readOnly = false);
    // Unmounts; a busy mount is detached so that the folder is free again.
    ~ScopedMount();
    ScopedMount(const ScopedMount&) = delete;
    ScopedMount& operator=(const ScopedMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }
    const std::string& folder() const { return folder_; }
    bool remountReadOnly();
    bool remountWritable();
    void unmount();

private:
    bool remount(unsigned long flags);

    std::string folder_;
    std::uint64_t size_ = 0;
    bool mounted_ = false;
    std::string error_;
};

// Bytes an unprivileged writer could still put on the file system of path.
std::uint64_t freeBytes(const std::string& path);

// Writes fillerPath until the free room of its file system is `leave`
// bytes, or less than one block more than that.
bool fillDrive(const std::string& fillerPath, std::uint64_t leave);

}  // namespace vesk::test
