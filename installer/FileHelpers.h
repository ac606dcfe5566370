#pragma once
#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vesk {

class StopSignal;

// Creates every missing folder of path (mode 0777 before umask).
[[nodiscard]] bool makeFolders(const std::string& path);
// Creates the missing folders of path that lie below base; base itself must
// exist already, so nothing is made where a drive used to be mounted.
[[nodiscard]] bool makeFoldersBelow(const std::string& base, const std::string& path);
// Removes path and everything below it; links are removed, never followed.
void removeTree(const std::string& path);
// The same, looking at the stop before each name: false when a stop ended
// it, with what is left still there.
[[nodiscard]] bool removeTree(const std::string& path, const StopSignal* stop);
// True when path exists (following links) and is a directory.
bool isDirectory(const std::string& path);
// Fills names with the entries of a folder in the order the folder gives them,
// without "." and ".."; false (names empty) when the folder cannot be opened.
[[nodiscard]] bool listFolder(const std::string& path, std::vector<std::string>& names);
// Calls visit for every entry below folder that is not a folder (files,
// links, anything else), with its full path, its path relative to folder
// ("/" between segments) and what lstat says of it; folders are walked into,
// links never followed. Entries that vanish meanwhile are passed over.
using TreeVisit = std::function<void(const std::string& path, const std::string& relative, const struct stat& info)>;
void visitTree(const std::string& folder, const TreeVisit& visit);

// A stdio file closed however its owner goes.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using OwnedFile = std::unique_ptr<std::FILE, FileCloser>;

// Copies a file or a folder tree (following links); fails on a folder that
// is reached again through a link while it is being copied.
[[nodiscard]] bool copyTree(const std::string& source, const std::string& destination);
// The same; a link that leads nowhere holds no data and is copied as a link
// (or, on a drive that cannot hold links, left out and named in skipped).
// failedPath names what could not be copied. A stop requested meanwhile
// ends the copy between two pieces of 64 KiB, as a failure, with stopped set.
struct CopyTreeReport {
    std::string failedPath;
    std::vector<std::string> skipped;
    bool stopped = false;
};
[[nodiscard]] bool copyTree(const std::string& source, const std::string& destination, CopyTreeReport& report,
                            const StopSignal* stop = nullptr);

}  // namespace vesk
