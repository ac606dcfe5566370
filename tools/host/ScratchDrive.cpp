/*
 * Builds a temporary folder tree, copies a library to its innermost folder and later deletes the
 * tree. layScratchDrive picks the base folder, makes the levels one by one and copies last; the
 * path it hands back in `drive` is what ScratchDriveRemoval deletes.
 */
#include "tools/host/ScratchDrive.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "installer/FileHelpers.h"

namespace vesk::host {

namespace {

bool copyFile(const std::string& from, const std::string& to, std::string& error) {
    std::FILE* in = std::fopen(from.c_str(), "rb");
    if (in == nullptr) {
        error = "cannot read " + from + ": " + std::strerror(errno);
        return false;
    }
    // The "x" makes the open fail if the target already exists, so nothing is overwritten.
    std::FILE* out = std::fopen(to.c_str(), "wbx");
    if (out == nullptr) {
        error = "cannot create " + to + ": " + std::strerror(errno);
        std::fclose(in);
        return false;
    }
    std::vector<char> buffer(1 << 16);
    bool ok = true;
    std::size_t n = 0;
    while (ok && (n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0)
        ok = std::fwrite(buffer.data(), 1, n, out) == n;
    // fread returns 0 both at the end and on a read error; ferror tells them apart.
    ok = ok && std::ferror(in) == 0;
    std::fclose(in);
    // The close comes first in the expression so that it runs even after a failed copy. Its result
    // counts because buffered bytes may only be written then.
    ok = (std::fclose(out) == 0) && ok;
    if (!ok) error = "cannot copy " + from + " to " + to;
    return ok;
}

}  // namespace

std::string temporaryFolder() {
    const char* named = std::getenv("TMPDIR");
    std::string folder = named != nullptr ? named : "";
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    struct stat info {};
    // An unset, empty or missing TMPDIR, or one that is not a folder, falls back to /tmp.
    if (folder.empty() || stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return "/tmp";
    return folder;
}

bool layScratchDrive(const std::string& libraryPath, std::string& drive, std::string& copied, std::string& error) {
    drive.clear();
    const std::string base = temporaryFolder();
    std::string pattern = base + (base == "/" ? "" : "/") + "vesk-host-drive-XXXXXX";
    // mkdtemp replaces the X's in place, so `pattern` holds the real folder name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        error = "cannot create a folder in " + base + ": " + std::strerror(errno);
        return false;
    }
    drive = pattern;
    std::string folder = drive;
    // mkdir makes one level at a time, so each parent has to come before its child.
    for (const char* part : {"D", "VST2 Plugins", kScratchHubFolder}) {
        folder += std::string("/") + part;
        if (mkdir(folder.c_str(), 0755) != 0) {
            error = "cannot create " + folder + ": " + std::strerror(errno);
            return false;
        }
    }
    const std::size_t slash = libraryPath.find_last_of('/');
    // Only the file name is kept: "/build/hub.so" becomes "hub.so" in the innermost folder.
    copied = folder + "/" + (slash == std::string::npos ? libraryPath : libraryPath.substr(slash + 1));
    return copyFile(libraryPath, copied, error);
}

ScratchDriveRemoval::~ScratchDriveRemoval() {
    // drive_ is a reference, so this reads the path as it is now, even if it was filled in after
    // construction; the caller's string must outlive this object. An empty path means no folder
    // was made.
    if (!kept_ && !drive_.empty()) removeTree(drive_);
}

}  // namespace vesk::host
