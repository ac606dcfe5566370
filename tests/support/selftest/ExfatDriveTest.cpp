// The exFAT drive image the resume and crash tests run on: mounted through
// exfat-fuse, files written, renamed and synced there survive an unmount,
// and nothing is left behind afterwards.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/ExfatDrive.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TestFiles.h"

namespace vesk::test {
namespace {

// True only if every byte was written, fsync succeeded and close reported no error. A short write
// counts as failure, and fsync and close run even then, so the descriptor is not left open.
bool writeSynced(const std::string& path, const std::string& content) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool written = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    const bool synced = ::fsync(fd) == 0;
    return ::close(fd) == 0 && written && synced;
}

// losetup prints a line for each loop device backed by the image, so empty output means none. If
// losetup cannot be started the answer is also false.
bool loopDeviceHolds(const std::string& image) {
    const ProgramResult result = runProgram({"losetup", "--associated", image});
    return result.started && !result.out.empty();
}

TEST(ExfatDrive, FilesWrittenRenamedAndSyncedSurviveAnUnmount) {
    // Kept outside the block for the checks made after the drive is destroyed.
    std::string mountPoint, image;
    {
        ExfatDrive drive(64ull * 1048576);
        ASSERT_TRUE(drive.mounted()) << drive.error();
        mountPoint = drive.path();
        image = mountPoint.substr(0, mountPoint.rfind('/')) + "/drive.img";
        EXPECT_EQ(mountType(drive.path()), "fuseblk");
        EXPECT_TRUE(loopDeviceHolds(image));

        // The odd 17 bytes end the file in the middle of a block, so a tail lost to rounding would
        // show.
        const std::string big(5 * 1048576 + 17, 'v');
        const std::string folder = drive.path() + "/VST2 Plugins/Studio Vesk - VST - Test";
        ASSERT_TRUE(makeFolders(folder));
        ASSERT_TRUE(writeSynced(folder + "/package.dl", big));
        ASSERT_TRUE(writeSynced(folder + "/record.tmp", "chunks 3\n"));
        ASSERT_EQ(std::rename((folder + "/record.tmp").c_str(), (folder + "/record").c_str()), 0);
        // fsync on the file covered its contents; the rename changed the folder, which is synced
        // through its own descriptor.
        const int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(directory, 0);
        EXPECT_EQ(::fsync(directory), 0);
        EXPECT_EQ(::syncfs(directory), 0);
        ::close(directory);

        // The folder's descriptor has to be closed by now, because an open one keeps the file
        // system busy.
        ASSERT_TRUE(drive.unmount()) << drive.error();
        EXPECT_EQ(mountType(drive.path()), "");
        // The file being absent here proves that the reads after mounting come from the image and
        // not from the folder underneath.
        EXPECT_FALSE(fileExists(folder + "/record"));
        ASSERT_TRUE(drive.mount()) << drive.error();

        EXPECT_TRUE(readFile(folder + "/package.dl") == big);
        EXPECT_EQ(readFile(folder + "/record"), "chunks 3\n");
        EXPECT_FALSE(fileExists(folder + "/record.tmp"));
    }
    EXPECT_EQ(mountType(mountPoint), "");
    EXPECT_FALSE(fileExists(image));
    EXPECT_FALSE(loopDeviceHolds(image));
}

// A process in a mount namespace of its own, made while the drive is
// mounted, as a test starting a server with unshare or "ip netns exec"
// makes one: it holds a copy of the drive's mount until it ends.
class NamespaceHolder {
public:
    NamespaceHolder() {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ends[0]);
            const bool made =
                ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
            char byte = made ? 'm' : 'f';
            if (::write(ends[1], &byte, 1) != 1) ::_exit(1);
            while (::read(ends[1], &byte, 1) > 0) {
            }
            ::_exit(0);
        }
        ::close(ends[1]);
        fd_ = ends[0];
        char byte = 0;
        made_ = pid_ > 0 && ::read(fd_, &byte, 1) == 1 && byte == 'm';
    }
    ~NamespaceHolder() {
        if (pid_ > 0) ::kill(pid_, SIGKILL), ::waitpid(pid_, nullptr, 0);
        if (fd_ >= 0) ::close(fd_);
    }
    bool made() const { return made_; }
    bool running() const { return pid_ > 0 && ::kill(pid_, 0) == 0 && !processEnded(pid_); }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    bool made_ = false;
};

// A copy of the mount in another namespace keeps exfat-fuse running after
// the unmount here; the drive must still come back with what was written
// (closed, not synced, as a test lays a tree), both after saveCopy() and
// after restoreCopy(), and leave no loop device behind.
TEST(ExfatDrive, AMountCopiedIntoAnotherNamespaceStillHandsOverEverythingWritten) {
    std::string image;
    {
        ExfatDrive drive(64ull * 1048576, ExfatDrive::Image::InMemory);
        ASSERT_TRUE(drive.mounted()) << drive.error();
        image = drive.path().substr(0, drive.path().rfind('/')) + "/memory/drive.img";
        NamespaceHolder holder;
        ASSERT_TRUE(holder.made());
        const std::string folder = drive.path() + "/VST2 Plugins/Studio Vesk - VST - Test";
        ASSERT_TRUE(makeFolders(folder));
        const std::string contents(300000, 'k');
        for (int i = 0; i < 20; ++i) ASSERT_TRUE(writeFile(folder + "/kept " + std::to_string(i), contents));
        ASSERT_TRUE(drive.saveCopy()) << drive.error();
        for (int i = 0; i < 20; ++i)
            EXPECT_TRUE(readFile(folder + "/kept " + std::to_string(i)) == contents) << "after the save, file " << i;

        ASSERT_TRUE(writeFile(folder + "/later", "written after the save"));
        ASSERT_TRUE(drive.restoreCopy()) << drive.error();
        for (int i = 0; i < 20; ++i)
            EXPECT_TRUE(readFile(folder + "/kept " + std::to_string(i)) == contents) << "after the restore, file " << i;
        EXPECT_FALSE(fileExists(folder + "/later"));
        EXPECT_TRUE(holder.running());
    }
    EXPECT_FALSE(loopDeviceHolds(image));
}

// exFAT has no hard links nor Unix permissions; what the hub relies on
// instead must hold there: a rename over an existing file replaces it.
TEST(ExfatDrive, ARenameReplacesAnExistingFile) {
    ExfatDrive drive(16ull * 1048576);
    ASSERT_TRUE(drive.mounted()) << drive.error();
    // Both texts are three bytes long, so only the contents can tell whether the file was
    // replaced.
    ASSERT_TRUE(writeSynced(drive.path() + "/old", "old"));
    ASSERT_TRUE(writeSynced(drive.path() + "/new", "new"));
    ASSERT_EQ(std::rename((drive.path() + "/new").c_str(), (drive.path() + "/old").c_str()), 0);
    EXPECT_EQ(readFile(drive.path() + "/old"), "new");
    EXPECT_FALSE(fileExists(drive.path() + "/new"));
    EXPECT_NE(::link((drive.path() + "/old").c_str(), (drive.path() + "/linked").c_str()), 0);
}

}  // namespace
}  // namespace vesk::test
