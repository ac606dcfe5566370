#include "installer/DriveRoom.h"

#include <sys/statvfs.h>

#include <map>

#include "installer/PackageIndex.h"

namespace vesk {

namespace {

// exFAT's record of one name: a file and a stream entry, then one name entry per 15 characters.
std::uint64_t directoryRecord(std::size_t nameLength) { return 64 + 32 * ((nameLength + 14) / 15); }

}  // namespace

bool driveSpace(const std::string& path, DriveSpace& space) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) return false;
    space.freeBytes = static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
    // Some file systems leave the fragment size 0; the block size is then the unit.
    space.clusterSize = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
    return true;
}

std::uint64_t clusterRound(std::uint64_t length, std::uint64_t clusterSize) {
    if (clusterSize <= 1) return length;
    const std::uint64_t rest = length % clusterSize;
    return rest == 0 ? length : saturatingAdd(length - rest, clusterSize);
}

std::uint64_t folderRoom(const std::vector<RoomFile>& files, std::uint64_t clusterSize) {
    // Each folder's listing, by its path ("" for the top one).
    std::map<std::string, std::uint64_t> listings{{"", 0}};
    std::uint64_t total = 0;
    for (const RoomFile& file : files) {
        total = saturatingAdd(total, clusterRound(file.length, clusterSize));
        std::size_t start = 0;
        for (;;) {
            const std::size_t slash = file.path.find('/', start);
            const std::string parent = start == 0 ? std::string() : file.path.substr(0, start - 1);
            const std::size_t end = slash == std::string::npos ? file.path.size() : slash;
            const bool folder = slash != std::string::npos;
            // A folder is listed in its parent once, however many files it holds.
            if (!folder || listings.find(file.path.substr(0, end)) == listings.end())
                listings[parent] = saturatingAdd(listings[parent], directoryRecord(end - start));
            if (!folder) break;
            listings.emplace(file.path.substr(0, end), 0);
            start = slash + 1;
        }
    }
    for (const auto& listing : listings) {
        const std::uint64_t bytes = clusterRound(listing.second, clusterSize);
        total = saturatingAdd(total, bytes == 0 ? clusterRound(1, clusterSize) : bytes);
    }
    return saturatingAdd(total, kRoomMargin);
}

std::uint64_t folderRoom(const PackageIndex& index, std::uint64_t clusterSize) {
    std::vector<RoomFile> files;
    files.reserve(index.entries.size());
    for (const IndexEntry& entry : index.entries) files.push_back(RoomFile{entry.path, entry.dataLength});
    return folderRoom(files, clusterSize);
}

}  // namespace vesk
