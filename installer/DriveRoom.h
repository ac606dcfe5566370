#pragma once
// How much room a drive has, and how much an install takes on it, so an
// install that cannot fit is refused before its first byte is fetched.
//
// A file takes whole clusters of its drive (exFAT on the MPC's SD cards and
// USB sticks: 4 KiB up to 128 KiB or more), so a folder of many small files
// takes far more than the sum of their lengths. folderRoom() counts:
// - each file rounded up to whole clusters (an empty file takes none);
// - each folder (the top one included) one listing of whole clusters, at
//   least one, holding an exFAT directory record of each file and folder
//   in it (32 bytes per 15 bytes of name, plus 64);
// - kRoomMargin on top, for what the file system keeps for itself meanwhile.
// Every sum saturates at UINT64_MAX instead of wrapping.
#include <cstdint>
#include <string>
#include <vector>

namespace vesk {

struct PackageIndex;

constexpr std::uint64_t kRoomMargin = 1048576;

struct DriveSpace {
    std::uint64_t freeBytes = 0;    // what an unprivileged writer can still put there
    std::uint64_t clusterSize = 0;  // the unit the drive allots space in
};

// The drive that holds path (a file or a folder on it). False when statvfs fails.
[[nodiscard]] bool driveSpace(const std::string& path, DriveSpace& space);

// One file of a folder: its path relative to the folder ("/" between
// segments) and its length.
struct RoomFile {
    std::string path;
    std::uint64_t length = 0;
};

// a + b, or UINT64_MAX where the sum would wrap.
inline std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// Length rounded up to whole clusters (a cluster size of 0 counts as 1).
std::uint64_t clusterRound(std::uint64_t length, std::uint64_t clusterSize);

// The room a folder holding files takes, as above.
std::uint64_t folderRoom(const std::vector<RoomFile>& files, std::uint64_t clusterSize);
// The same for the folder a package with this index unpacks into.
std::uint64_t folderRoom(const PackageIndex& index, std::uint64_t clusterSize);

}  // namespace vesk
