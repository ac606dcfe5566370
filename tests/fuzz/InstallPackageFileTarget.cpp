// installPackageFile on any bytes written to a file: it installs exactly what
// parsePackage accepts (or fails while writing), leaves nothing but the new
// plug-in folder behind, never touches the download, and what it installs
// holds each entry's bytes.
#include <sys/stat.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "installer/FileHelpers.h"
#include "installer/InstallPackage.h"
#include "installer/PackageFormat.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzTargets.h"
#include "tests/fuzz/ScratchFolder.h"

namespace vesk::fuzz {

namespace {

const char kFolder[] = "Studio Vesk - VST - Fuzzed Package";

bool isWriteFailure(const InstallFailure& failure) {
    return failure.kind == InstallFault::cannotCreateFolder || failure.kind == InstallFault::cannotWriteEntry ||
           failure.kind == InstallFault::driveFull;
}

// Regular files (relative path → bytes) and folders below root.
void walk(const std::string& root, const std::string& relative, std::map<std::string, std::string>& files,
          std::set<std::string>& folders) {
    for (const std::string& name : folderNames(root + "/" + relative)) {
        const std::string path = relative.empty() ? name : relative + "/" + name;
        struct stat info {};
        FUZZ_CHECK(::lstat((root + "/" + path).c_str(), &info) == 0);
        if (S_ISDIR(info.st_mode)) {
            folders.insert(path);
            walk(root, path, files, folders);
        } else {
            FUZZ_CHECK(S_ISREG(info.st_mode));
            files[path] = readBytes(root + "/" + path);
        }
    }
}

void checkInstalledTree(const std::string& pluginFolder, const std::uint8_t* data,
                        const std::vector<PackageEntry>& entries) {
    std::map<std::string, std::string> expected;  // the last entry of each path wins
    std::set<std::string> neededFolders;
    for (const PackageEntry& entry : entries) {
        // A NUL would cut the path the C library sees: none is ever accepted.
        FUZZ_CHECK(entry.path.find('\0') == std::string::npos);
        const std::string& path = entry.path;
        expected[path].assign(reinterpret_cast<const char*>(data + entry.dataOffset),
                              static_cast<std::size_t>(entry.dataLength));
        for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
            neededFolders.insert(path.substr(0, slash));
    }
    std::map<std::string, std::string> files;
    std::set<std::string> folders;
    walk(pluginFolder, "", files, folders);
    FUZZ_CHECK(files == expected);
    FUZZ_CHECK(folders == neededFolders);
}

}  // namespace

int installPackageFileTarget(const std::uint8_t* data, std::size_t size) {
    static ScratchFolder scratch("vesk-fuzz-install");
    const std::string download = scratch.file("download.vpk");
    const std::string pluginsFolder = scratch.file("plugins");
    const std::string pluginFolder = pluginsFolder + "/" + kFolder;
    FUZZ_CHECK(makeFolders(pluginsFolder));
    FUZZ_CHECK(writeBytes(download, data, size));

    InstallFailure installFailure;
    const bool installed = installPackageFile(download, size, pluginsFolder, kFolder, installFailure);

    std::vector<PackageEntry> entries;
    InstallFailure parseFailure;
    const bool parsed = parsePackage(data, size, entries, parseFailure);
    if (installed) {
        FUZZ_CHECK(parsed);
    } else if (parsed) {
        FUZZ_CHECK(isWriteFailure(installFailure));
    } else {
        // Same reason, unless writing failed first; an empty path counts as
        // truncated when reading from a file.
        FUZZ_CHECK(installFailure.kind == parseFailure.kind || isWriteFailure(installFailure) ||
                   (parseFailure.kind == InstallFault::unsafePath && installFailure.kind == InstallFault::truncated));
    }

    // Only the download and, after success, the new plug-in folder remain.
    FUZZ_CHECK(folderNames(scratch.path()) == (std::vector<std::string>{"download.vpk", "plugins"}));
    FUZZ_CHECK(folderNames(pluginsFolder) ==
               (installed ? std::vector<std::string>{kFolder} : std::vector<std::string>{}));
    FUZZ_CHECK(readBytes(download) == std::string(reinterpret_cast<const char*>(data), size));
    if (installed) checkInstalledTree(pluginFolder, data, entries);

    removeTree(pluginFolder);
    return 0;
}

}  // namespace vesk::fuzz
