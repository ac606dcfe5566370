// The room check's primitive on real drives: what statvfs says is free, and
// the room a folder takes once written, each file in whole clusters, on a
// small tmpfs and on an exFAT image with large clusters.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "installer/DriveRoom.h"
#include "installer/PackageIndex.h"
#include "installer/PackageReader.h"
#include "installer/PackageWriter.h"
#include "tests/installer/InstallerTestSupport.h"
#include "tests/support/ExfatDrive.h"
#include "tests/support/ScopedMount.h"
#include "tests/support/TempDir.h"

namespace vesk {
namespace {

// A plug-in folder of the shape that costs most in clusters: many small
// presets in folders, a library, one file above the index block size.
std::vector<RoomFile> presetHeavyFolder() {
    std::vector<RoomFile> files = {
        {"plugin.json", 180}, {"Fernwell.so", 700000}, {"Samples/pad.wav", 1048577}, {"Samples/empty.wav", 0}};
    for (int i = 0; i < 120; ++i)
        files.push_back(
            {"Presets/Bank " + std::to_string(i % 4) + "/A preset with a long name " + std::to_string(i) + ".fxp",
             static_cast<std::uint64_t>(40 + i * 3)});
    return files;
}

bool writeFolder(const std::string& root, const std::vector<RoomFile>& files) {
    for (const RoomFile& file : files) {
        const std::string path = root + "/" + file.path;
        if (!makeFolders(path.substr(0, path.rfind('/')))) return false;
        if (!test::writeFile(path, std::string(static_cast<std::size_t>(file.length), 'v'))) return false;
    }
    // What the drive counts as used once the files are really on it.
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    const bool synced = ::syncfs(fd) == 0;
    ::close(fd);
    return synced;
}

// Writes the folder on the drive at root and checks the room it took
// against folderRoom: never more, and not more than a few clusters less.
void checkRoomOn(const std::string& root) {
    DriveSpace before;
    ASSERT_TRUE(driveSpace(root, before));
    ASSERT_GT(before.clusterSize, 0u);
    const std::vector<RoomFile> files = presetHeavyFolder();
    const std::uint64_t room = folderRoom(files, before.clusterSize);
    ASSERT_TRUE(writeFolder(root + "/Studio Vesk - VST - Fernwell", files));
    DriveSpace after;
    ASSERT_TRUE(driveSpace(root, after));
    ASSERT_LE(after.freeBytes, before.freeBytes);
    const std::uint64_t used = before.freeBytes - after.freeBytes;
    std::uint64_t lengths = 0;
    for (const RoomFile& file : files) lengths += file.length;
    SCOPED_TRACE("cluster " + std::to_string(before.clusterSize) + ", used " + std::to_string(used) + ", room " +
                 std::to_string(room) + ", lengths " + std::to_string(lengths));
    EXPECT_LE(used, room - kRoomMargin);
    // Ten folders' listings: what the drive keeps of them may be less.
    EXPECT_GE(used + 12 * before.clusterSize, room - kRoomMargin);
}

TEST(DriveRoomTest, FreeBytesAreWhatTheDriveStillTakes) {
    test::TempDir dir;
    test::ScopedMount drive(dir.path(), 16ull << 20);
    ASSERT_TRUE(drive.mounted()) << drive.error();
    ASSERT_TRUE(test::fillDrive(dir.path() + "/filler", 3ull << 20));
    DriveSpace space;
    ASSERT_TRUE(driveSpace(dir.path(), space));
    EXPECT_GE(space.freeBytes, 3ull << 20);
    EXPECT_LT(space.freeBytes, (3ull << 20) + space.clusterSize);
    // Exactly that much can still be written, and one cluster more cannot.
    const std::string probe = dir.path() + "/probe";
    EXPECT_TRUE(test::writeFile(probe, std::string(static_cast<std::size_t>(space.freeBytes), 'x')));
    const std::size_t tooMuch = static_cast<std::size_t>(space.freeBytes + space.clusterSize);
    EXPECT_FALSE(test::writeFile(probe, std::string(tooMuch, 'x')));
    DriveSpace none;
    EXPECT_FALSE(driveSpace(dir.path() + "/no such folder/x", none));
}

TEST(DriveRoomTest, AFolderTakesNoMoreThanItsRoomOnASmallTmpfs) {
    test::TempDir dir;
    test::ScopedMount drive(dir.path(), 32ull << 20);
    ASSERT_TRUE(drive.mounted()) << drive.error();
    checkRoomOn(dir.path());
}

TEST(DriveRoomTest, AFolderTakesNoMoreThanItsRoomOnExfatWithLargeClusters) {
    test::ExfatDrive drive(std::uint64_t{512} << 20, test::ExfatDrive::Image::InMemory);
    ASSERT_TRUE(drive.mounted()) << drive.error();
    DriveSpace space;
    ASSERT_TRUE(driveSpace(drive.path(), space));
    // Clusters this large make 120 presets take megabytes, not kilobytes.
    ASSERT_GE(space.clusterSize, 32768u);
    checkRoomOn(drive.path());
}

TEST(DriveRoomTest, RoundsEachFileToWholeClustersAndNeverWraps) {
    const struct {
        std::uint64_t length, cluster, rounded;
    } cases[] = {{0, 4096, 0},
                 {1, 4096, 4096},
                 {4096, 4096, 4096},
                 {4097, 4096, 8192},
                 {5, 0, 5},
                 {5, 1, 5},
                 {UINT64_MAX - 1, 4096, UINT64_MAX}};
    for (const auto& c : cases) EXPECT_EQ(clusterRound(c.length, c.cluster), c.rounded) << c.length << "/" << c.cluster;
    EXPECT_EQ(folderRoom({{"a", UINT64_MAX - 10}, {"b", 100}}, 4096), UINT64_MAX);
    // The index gives the same room as its files.
    const std::vector<std::uint8_t> package =
        buildPackage({{"plugin.json", "{}"}, {"Presets/a.fxp", std::string(5000, 'p')}, {"x.so", "elf"}});
    MemorySource source(package.data(), package.size());
    PackageIndex index;
    PackageFault fault = PackageFault::none;
    ASSERT_TRUE(indexPackage(source, package.size(), kIndexBlockSize, index, fault));
    EXPECT_EQ(folderRoom(index, 32768), folderRoom({{"plugin.json", 2}, {"Presets/a.fxp", 5000}, {"x.so", 3}}, 32768));
    // Three files and two folders, a cluster each.
    EXPECT_EQ(folderRoom(index, 32768), 5 * 32768 + kRoomMargin);
}

}  // namespace
}  // namespace vesk
