// What killed downloads left in the plug-ins folder goes at start-up, except
// a download kept with a valid record, which the next install goes on with,
// and likewise a staging folder an install with an index kept with its record;
// so do the staging and retired folders of installs and the folders
// uninstalls renamed aside, when one of them was cut short.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "hub/DriveTidying.h"
#include "hub/HubDrive.h"
#include "hub/HubLog.h"
#include "hub/Messages.h"
#include "installer/DownloadFile.h"
#include "installer/DownloadRecord.h"
#include "installer/FileHelpers.h"
#include "installer/PackageFormat.h"
#include "installer/ReplaceFileDurably.h"

namespace vesk {

namespace {

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() > suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A download its record describes: a regular file holding at least the whole
// chunks the record names and no more than the package.
bool isKeptDownload(const std::string& downloadPath) {
    DownloadRecord record;
    struct stat info {};
    if (!readDownloadRecord(downloadRecordPath(downloadPath), record) || record.wholeChunks == 0) return false;
    if (::lstat(downloadPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    const auto length = static_cast<std::uint64_t>(info.st_size);
    return length >= wholeBytes(record) && length <= record.size;
}

constexpr const char* kRetiredSuffix = ".old";

// The suffix when name is one of the folders an install or an uninstall
// works in beside a plug-in folder, else null.
const char* leftoverFolderKind(const std::string& name) {
    for (const char* suffix : {kAsideFolderSuffix, ".part", kRetiredSuffix})
        if (endsWith(name, suffix)) return suffix;
    return nullptr;
}

}  // namespace

void tidyPluginsFolder(const HubDrive& drive, const HubLog& log) {
    std::vector<std::string> names;
    if (drive.pluginsFolder().empty() || !listFolder(drive.pluginsFolder(), names)) return;
    const std::string download = ".dl";
    const std::string record = ".dl.rec";
    const std::string recordBeingWritten = record + kStagedFileSuffix;
    const std::string stagingRecord = ".part.rec";
    for (const std::string& entry : names) {
        // Only the hub's own download files: a plug-in folder's name and one of the suffixes.
        const std::string path = drive.pluginsFolder() + "/" + entry;
        if (endsWith(entry, download)) {
            if (!isValidFolderName(entry.substr(0, entry.size() - download.size())) || isKeptDownload(path)) continue;
            // Record first, so that no record ever outlives its download.
            if (removeKeptDownload(path)) log.write(messages::logRemovedStaleDownload(entry));
        } else if (const char* kind = leftoverFolderKind(entry)) {
            // A folder an install or an uninstall left when it was cut short
            // (or, for an old version, stopped before it had removed it).
            const std::string base = entry.substr(0, entry.size() - std::strlen(kind));
            const std::string plugin = drive.pluginsFolder() + "/" + base;
            if (!isValidFolderName(base) || drive.isHubFolder(plugin) || drive.isHubFolder(path)) continue;
            // The old version is the only copy while its own folder is not there.
            struct stat info {};
            const bool pluginThere = ::lstat(plugin.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
            if (std::strcmp(kind, kRetiredSuffix) == 0 && !pluginThere) continue;
            // The staged files an install with an index kept for the next one.
            DownloadRecord kept;
            if (std::strcmp(kind, ".part") == 0 && readDownloadRecord(downloadRecordPath(path), kept)) continue;
            removeTree(path);
            if (::lstat(path.c_str(), &info) != 0) log.write(messages::logRemovedLeftover(entry));
        } else if (endsWith(entry, stagingRecord) || endsWith(entry, stagingRecord + kStagedFileSuffix)) {
            // A staging's record whose staging is gone; a half-written one always goes.
            const bool whole = endsWith(entry, stagingRecord);
            const std::string base =
                entry.substr(0, entry.size() - stagingRecord.size() - (whole ? 0 : std::strlen(kStagedFileSuffix)));
            if (!isValidFolderName(base)) continue;
            struct stat info {};
            if (whole && ::lstat((drive.pluginsFolder() + "/" + base + ".part").c_str(), &info) == 0) continue;
            if (::unlink(path.c_str()) == 0) log.write(messages::logRemovedStaleRecord(entry));
        } else if (endsWith(entry, record) || endsWith(entry, recordBeingWritten)) {
            const std::string suffix = endsWith(entry, record) ? record : recordBeingWritten;
            const std::string base = entry.substr(0, entry.size() - suffix.size());
            if (!isValidFolderName(base)) continue;
            const std::string downloadPath = drive.pluginsFolder() + "/" + base + download;
            struct stat info {};
            // A record whose download is gone; a half-written one always goes.
            if (suffix == record && ::lstat(downloadPath.c_str(), &info) == 0) continue;
            if (::unlink(path.c_str()) == 0) log.write(messages::logRemovedStaleRecord(entry));
        }
    }
}

}  // namespace vesk
