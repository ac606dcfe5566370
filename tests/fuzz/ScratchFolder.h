#pragma once
// A folder under /tmp for one fuzzing process, removed when the process ends
// normally (a crashing run leaves it for inspection).
#include <string>
#include <vector>

namespace vesk::fuzz {

class ScratchFolder {
public:
    explicit ScratchFolder(const char* prefix);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Writes bytes to path (created or truncated); false on any failure.
bool writeBytes(const std::string& path, const void* data, std::size_t size);
// The file's bytes; empty when it cannot be read.
std::string readBytes(const std::string& path);
// Names in a folder, sorted, without "." and "..".
std::vector<std::string> folderNames(const std::string& path);

}  // namespace vesk::fuzz
