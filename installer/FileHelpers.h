#pragma once
#include <string>

namespace vesk {

// Creates every missing folder of path (mode 0777 before umask).
bool makeFolders(const std::string& path);
// Removes path and everything below it; links are removed, never followed.
void removeTree(const std::string& path);
// True when path exists (following links) and is a directory.
bool isDirectory(const std::string& path);
// Copies a file or a folder tree (following links); fails on a folder that
// is reached again through a link while it is being copied.
bool copyTree(const std::string& source, const std::string& destination);

}  // namespace vesk
