#include "installer/InPlaceSwap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <set>

#include "base/Paths.h"
#include "base/ReadRegularFile.h"
#include "installer/DriveSync.h"
#include "installer/FileHelpers.h"
#include "installer/PackageFormat.h"
#include "installer/ReplaceFileDurably.h"

namespace vesk {

namespace {

// Inside the folder, so that nothing of an update ever lies beside it; every
// name beginning so is the update's own, never a release's.
constexpr char kStagingName[] = ".vesk-update";
constexpr char kMarkName[] = ".vesk-update.done";
constexpr char kMarkHeader[] = "VESKUPD1\n";
// A mark lists at most every entry of a package, each a few hundred bytes.
constexpr std::size_t kMaxMarkLength = 4u << 20;
// The FUSE layer keeps a file renamed over while it is still open (the
// running library) under such a name until it is closed: not the old
// version's, and not ours to remove.
constexpr char kFuseHiddenPrefix[] = ".fuse_hidden";

std::string foldCase(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool beginsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// A name at the folder's top that no release may bring or take.
bool isKeptName(const std::string& name, const InPlaceUpdate& update) {
    const std::string folded = foldCase(name);
    if (beginsWith(folded, kStagingName)) return true;
    for (const std::string& own : update.ownNames)
        if (beginsWith(folded, foldCase(own))) return true;
    return false;
}

bool isRealFolder(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool exists(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

std::string joined(const std::string& rel, const std::string& name) { return rel.empty() ? name : rel + "/" + name; }

// The staged files, as paths relative to the staging folder; those of a
// kept name at its top are removed and told in leftOut.
void collectStaged(const std::string& staging, const std::string& rel, std::vector<std::string>& files,
                   InPlaceUpdate& update) {
    std::vector<std::string> names;
    (void)listFolder(rel.empty() ? staging : staging + "/" + rel, names);
    for (const std::string& name : names) {
        const std::string path = joined(rel, name);
        if (rel.empty() && isKeptName(name, update)) {
            removeTree(staging + "/" + path);
            update.leftOut.push_back(path);
        } else if (isRealFolder(staging + "/" + path)) {
            collectStaged(staging, path, files, update);
        } else {
            files.push_back(path);
        }
    }
}

bool writeMark(const std::string& folder, const std::vector<std::string>& files) {
    std::string text = kMarkHeader;
    for (const std::string& file : files) text += file + "\n";
    std::string error;
    return replaceFileDurably(inPlaceMark(folder), text, error);
}

// The mark's list; false when there is no mark or it is not a whole one.
bool readMark(const std::string& folder, std::vector<std::string>& files) {
    files.clear();
    const FileContent mark = readRegularFile(inPlaceMark(folder), kMaxMarkLength);
    if (!mark.ok()) return false;
    const std::string& text = mark.bytes;
    const std::string header = kMarkHeader;
    if (!beginsWith(text, header) || text.back() != '\n') return false;
    for (std::size_t start = header.size(); start < text.size();) {
        const std::size_t end = text.find('\n', start);
        const std::string file = text.substr(start, end - start);
        // Only what a package could have staged: nothing leads out of the folder.
        if (!isSafeEntryPath(file)) return false;
        files.push_back(file);
        start = end + 1;
    }
    return true;
}

// The folders on the way to rel, made inside folder; a file where a folder
// must go is the old version's and goes.
bool makeParents(const std::string& folder, const std::string& rel) {
    for (std::size_t slash = rel.find('/'); slash != std::string::npos; slash = rel.find('/', slash + 1)) {
        const std::string path = folder + "/" + rel.substr(0, slash);
        if (isRealFolder(path)) continue;
        if (exists(path)) ::unlink(path.c_str());
        if (::mkdir(path.c_str(), 0777) != 0 && !isRealFolder(path)) return false;
    }
    return true;
}

// The new version's paths, as given and with their case folded.
struct NewPaths {
    std::set<std::string> exact;
    std::map<std::string, std::string> folded;  // folded -> as given
};

// Removes below folder/listedRel (newRel: the same folder as the new version
// spells it) what the new version does not hold, except the kept names at the
// top. An entry spelled otherwise than a new one, differing only in case, is
// that one when the folder lists no entry of the new spelling: on FAT a file
// renamed over may keep the old name's spelling; elsewhere both are listed.
void removeExtras(const std::string& folder, const std::string& listedRel, const std::string& newRel,
                  const NewPaths& files, const NewPaths& folders, const InPlaceUpdate& update) {
    std::vector<std::string> names;
    (void)listFolder(listedRel.empty() ? folder : folder + "/" + listedRel, names);
    const std::set<std::string> listed(names.begin(), names.end());
    for (const std::string& name : names) {
        if ((listedRel.empty() && isKeptName(name, update)) || beginsWith(name, kFuseHiddenPrefix)) continue;
        const std::string listedPath = joined(listedRel, name);
        const std::string full = folder + "/" + listedPath;
        const bool isFolder = isRealFolder(full);
        const NewPaths& paths = isFolder ? folders : files;
        std::string newPath = joined(newRel, name);
        bool isNew = paths.exact.count(newPath) != 0;
        if (!isNew) {
            const auto found = paths.folded.find(foldCase(newPath));
            isNew = found != paths.folded.end() && listed.count(lastComponent(found->second)) == 0;
            if (isNew) newPath = found->second;
        }
        if (!isNew)
            removeTree(full);
        else if (isFolder)
            removeExtras(folder, listedPath, newPath, files, folders, update);
    }
}

// Puts the staged set the mark lists in place and clears up. False when a
// file could not be renamed into place; the mark then stays for the next run.
bool finishInPlace(const std::string& folder, const std::vector<std::string>& files, const InPlaceUpdate& update) {
    const std::string staging = folder + "/" + kStagingName;
    const std::string last = foldCase(update.lastFile);
    for (const bool lastPass : {false, true}) {
        for (const std::string& file : files) {
            if ((foldCase(file) == last) != lastPass) continue;
            const std::string from = staging + "/" + file;
            const std::string to = folder + "/" + file;
            // Already moved by the run that was cut short.
            if (!exists(from)) continue;
            if (!makeParents(folder, file)) return false;
            if (isRealFolder(to)) removeTree(to);
            if (std::rename(from.c_str(), to.c_str()) != 0) return false;
        }
    }
    // The new version is on the medium before anything of the old one goes.
    if (!syncDrive(folder)) return false;
    NewPaths fileSet;
    NewPaths folderSet;
    for (const std::string& file : files) {
        fileSet.exact.insert(file);
        fileSet.folded[foldCase(file)] = file;
        for (std::size_t slash = file.find('/'); slash != std::string::npos; slash = file.find('/', slash + 1)) {
            folderSet.exact.insert(file.substr(0, slash));
            folderSet.folded[foldCase(file.substr(0, slash))] = file.substr(0, slash);
        }
    }
    removeExtras(folder, "", "", fileSet, folderSet, update);
    (void)syncDrive(folder);
    // The mark goes only when everything it promised is done; the staging,
    // empty of files by now, after it.
    ::unlink(inPlaceMark(folder).c_str());
    (void)syncFolder(folder);
    removeTree(staging);
    (void)syncFolder(folder);
    return true;
}

bool abandonInPlace(const InstallFolders& folders, InstallFailure& failure, InstallFault kind, const std::string& about,
                    const std::string& detail = std::string()) {
    ::unlink((inPlaceMark(folders.plugin) + ".new").c_str());
    return abandonStaging(folders, failure, kind, about, detail);
}

}  // namespace

InstallFolders inPlaceFolders(const std::string& folder) {
    InstallFolders folders;
    folders.plugin = folder;
    folders.staging = folder + "/" + kStagingName;
    return folders;
}

std::string inPlaceMark(const std::string& folder) { return folder + "/" + kMarkName; }

LeftoverUpdate settleInPlaceUpdate(const std::string& folder, const InPlaceUpdate& update) {
    const std::string staging = folder + "/" + kStagingName;
    const std::string mark = inPlaceMark(folder);
    std::vector<std::string> files;
    if (readMark(folder, files))
        return finishInPlace(folder, files, update) ? LeftoverUpdate::finished : LeftoverUpdate::stuck;
    if (!exists(staging) && !exists(mark) && !exists(mark + ".new")) return LeftoverUpdate::none;
    // No whole mark: the staged set may be incomplete, and nothing of it was
    // put in place yet. A staging without a file is only what a finished
    // run had still to remove.
    std::vector<std::string> staged;
    InPlaceUpdate unused;
    collectStaged(staging, "", staged, unused);
    ::unlink(mark.c_str());
    ::unlink((mark + ".new").c_str());
    removeTree(staging);
    (void)syncFolder(folder);
    return staged.empty() && unused.leftOut.empty() ? LeftoverUpdate::none : LeftoverUpdate::undone;
}

bool clearInPlaceStaging(const InstallFolders& folders, const InPlaceUpdate& update) {
    (void)settleInPlaceUpdate(folders.plugin, update);  // what is left tells
    return !exists(folders.staging) && !exists(inPlaceMark(folders.plugin));
}

bool swapInPlace(const InstallFolders& folders, InPlaceUpdate& update, BeforeSwap* beforeSwap,
                 InstallFailure& failure) {
    std::string error;
    if (beforeSwap && !beforeSwap->checkStaged(folders.staging, error))
        return abandonInPlace(folders, failure, InstallFault::refusedBeforeSwap, folders.staging, error);
    if (beforeSwap && isDirectory(folders.plugin) && !beforeSwap->run(folders.plugin, error))
        return abandonInPlace(folders, failure, InstallFault::refusedBeforeSwap, folders.plugin, error);
    std::vector<std::string> files;
    collectStaged(folders.staging, "", files, update);
    // Without the file the workstation loads, the folder would hold nothing it can load.
    bool hasLast = update.lastFile.empty();
    for (const std::string& file : files) hasLast = hasLast || foldCase(file) == foldCase(update.lastFile);
    if (!hasLast) return abandonInPlace(folders, failure, InstallFault::cannotInstall, folders.plugin);
    // Every staged byte reaches the medium before the mark says the set is whole.
    if (!syncDrive(folders.plugin) || !writeMark(folders.plugin, files))
        return abandonInPlace(folders, failure, InstallFault::driveFull, folders.plugin);
    if (!finishInPlace(folders.plugin, files, update)) {
        failure = InstallFailure{InstallFault::cannotInstall, folders.plugin, ""};
        return false;
    }
    return true;
}

}  // namespace vesk
