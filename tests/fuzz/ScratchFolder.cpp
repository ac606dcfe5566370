/*
 * Creates a uniquely named folder under /tmp and deletes its whole tree on destruction, with small
 * helpers to write, read and list files so that targets can compare what is on disk with what they
 * expect.
 */
#include "tests/fuzz/ScratchFolder.h"

#include <dirent.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>

#include "installer/FileHelpers.h"
#include "tests/fuzz/FuzzCheck.h"

namespace vesk::fuzz {

ScratchFolder::ScratchFolder(const char* prefix) {
    std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable string, and path_ is taken only
    // afterwards.
    FUZZ_CHECK(::mkdtemp(&pattern[0]) != nullptr);
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() { removeTree(path_); }

bool writeBytes(const std::string& path, const void* data, std::size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    // fclose comes first so that the file is closed even after a short write; it can also report a
    // failed flush.
    return std::fclose(file) == 0 && written;
}

std::string readBytes(const std::string& path) {
    std::string content;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return content;
    char buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, got);
    std::fclose(file);
    return content;
}

std::vector<std::string> folderNames(const std::string& path) {
    std::vector<std::string> names;
    DIR* folder = ::opendir(path.c_str());
    if (folder == nullptr) return names;
    while (const dirent* item = ::readdir(folder)) {
        const std::string name = item->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(folder);
    // readdir gives no fixed order; sorting lets callers compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace vesk::fuzz
