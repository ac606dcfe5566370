// A download kept for later, or the staged files an install with an index
// kept, go once the catalogue stops offering their package: the next install
// would start over anyway, and they only take room on the drive.
#include <unistd.h>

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
    // The hub's own release goes into the hub's folder, whatever the catalogue names.
    const bool hubOffered = manifest.hasHub && !drive.hubFolder().empty();
    ManifestEntry release;
    if (hubOffered) {
        release = manifest.hubRelease;
        release.folder = drive.hubFolder().substr(drive.hubFolder().rfind('/') + 1);
    }
    // A kept download ("<folder>.dl") and the staged files an install with an
    // index kept ("<folder>.part"), each with its record beside it.
    for (const std::string kept : {".dl", ".part"}) {
        const std::string suffix = kept + ".rec";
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
            offered = offered || (hubOffered && offers(release, folder, record));
            if (offered) continue;
            const std::string left = folder + kept;
            const std::string path = drive.pluginsFolder() + "/" + left;
            if (kept == ".dl") {
                if (removeKeptDownload(path)) log.write(messages::logRemovedUnoffered(left));
            } else if (removeTree(path, nullptr) && ::unlink((drive.pluginsFolder() + "/" + file).c_str()) == 0) {
                // The staging first: a record never outlives what it describes.
                log.write(messages::logRemovedUnoffered(left));
            }
        }
    }
}

}  // namespace vesk
