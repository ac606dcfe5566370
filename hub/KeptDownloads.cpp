// A download kept for later goes once the catalogue stops offering its
// package: the next install would start over anyway, and the chunks only
// take room on the drive.
#include "catalogue/PackageUrl.h"
#include "config/Settings.h"
#include "hub/DriveTidying.h"
#include "hub/HubDrive.h"
#include "hub/HubLog.h"
#include "hub/Messages.h"
#include "installer/DownloadFile.h"
#include "installer/DownloadRecord.h"
#include "installer/FileHelpers.h"
#include "installer/PackageFormat.h"

namespace vesk {

namespace {

bool offers(const ManifestEntry& entry, const std::string& folder, const DownloadRecord& record) {
    const PackageInfo& package = packageForThisBuild(entry);
    return entry.folder == folder && resolvePackageUrl(package.url, serverOrigin()) == record.url &&
           package.size == record.size && package.fingerprint == record.fingerprint;
}

}  // namespace

void dropUnofferedDownloads(const HubDrive& drive, const HubLog& log, const Manifest& manifest) {
    std::vector<std::string> names;
    if (drive.pluginsFolder().empty() || !listFolder(drive.pluginsFolder(), names)) return;
    const std::string suffix = ".dl.rec";
    for (const std::string& file : names) {
        if (file.size() <= suffix.size() || file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const std::string folder = file.substr(0, file.size() - suffix.size());
        if (!isValidFolderName(folder)) continue;
        DownloadRecord record;
        // A damaged record is start-up's business, or the next install's.
        if (!readDownloadRecord(drive.pluginsFolder() + "/" + file, record)) continue;
        bool offered = false;
        for (const ManifestEntry& entry : manifest.entries)
            offered = offered || (entry.kind == "plugin" && offers(entry, folder, record));
        // The hub's own release goes into the hub's folder, whatever the catalogue names.
        if (manifest.hasHub && !drive.hubFolder().empty()) {
            ManifestEntry release = manifest.hubRelease;
            release.folder = drive.hubFolder().substr(drive.hubFolder().rfind('/') + 1);
            offered = offered || offers(release, folder, record);
        }
        const std::string download = folder + ".dl";
        if (!offered && removeKeptDownload(drive.pluginsFolder() + "/" + download))
            log.write(messages::logRemovedUnoffered(download));
    }
}

}  // namespace vesk
