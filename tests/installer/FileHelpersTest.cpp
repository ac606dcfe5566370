// The installer's file helpers and the tree copy behind the presets backup.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "installer/FileHelpers.h"
#include "tests/installer/InstallerTestSupport.h"

namespace vesk {
namespace {

using namespace vesk::test;
using Tree = std::map<std::string, std::string>;

TEST(MakeFoldersTest, CreatesWhatIsMissingAndFailsThroughAFile) {
    TempDir scratch;
    // Three levels are missing at once and one name holds a space, so each parent has to be made
    // before its child.
    ASSERT_TRUE(makeFolders(scratch / "a/b c/d"));
    EXPECT_TRUE(isDirectory(scratch / "a/b c/d"));
    EXPECT_TRUE(makeFolders(scratch / "a/b c/d"));  // again: nothing to do
    // The doubled and the trailing slash leave empty names in the path; these are passed over, so
    // the result is plain a/e.
    EXPECT_TRUE(makeFolders(scratch / "a//e/"));
    EXPECT_TRUE(isDirectory(scratch / "a/e"));
    // An empty path and the root hold no name to create, which counts as success.
    EXPECT_TRUE(makeFolders(""));
    EXPECT_TRUE(makeFolders("/"));

    // A link to a folder is accepted as a parent: via/f ends up as a/f.
    ASSERT_EQ(::symlink((scratch / "a").c_str(), (scratch / "via").c_str()), 0);
    EXPECT_TRUE(makeFolders(scratch / "via/f"));
    EXPECT_TRUE(isDirectory(scratch / "a/f"));

    // An existing file is accepted neither as the last folder nor as a parent, and its unchanged
    // content shows that it is not replaced.
    ASSERT_TRUE(writeFile(scratch / "file", "x"));
    EXPECT_FALSE(makeFolders(scratch / "file"));
    EXPECT_FALSE(makeFolders(scratch / "file/g"));
    EXPECT_EQ(readFile(scratch / "file"), "x");
}

TEST(MakeFoldersBelowTest, CreatesOnlyBelowAFolderThatExists) {
    TempDir scratch;
    ASSERT_TRUE(makeFoldersBelow(scratch.path(), scratch / "a/b/c"));
    EXPECT_TRUE(isDirectory(scratch / "a/b/c"));
    EXPECT_TRUE(makeFoldersBelow(scratch / "a", scratch / "a/b/c"));  // again: nothing to do

    // A base that is gone (a drive pulled from its mount point) is never remade.
    EXPECT_FALSE(makeFoldersBelow(scratch / "gone", scratch / "gone/x/y"));
    EXPECT_FALSE(isDirectory(scratch / "gone"));
    // Paths outside the base, or the base itself, are refused.
    EXPECT_FALSE(makeFoldersBelow(scratch / "a", scratch / "ab/c"));
    // As text, "a" is a prefix of "ab/c", so the base must match up to a slash for a path to count
    // as below it.
    EXPECT_FALSE(isDirectory(scratch / "ab"));
    EXPECT_FALSE(makeFoldersBelow(scratch / "a", scratch / "a"));
    // An empty base followed by a slash is a prefix of "/x", so it needs a refusal of its own.
    EXPECT_FALSE(makeFoldersBelow("", "/x"));
}

TEST(IsDirectoryTest, FollowsLinks) {
    TempDir scratch;
    ASSERT_TRUE(makeFolders(scratch / "dir"));
    ASSERT_TRUE(writeFile(scratch / "file", ""));
    ASSERT_EQ(::symlink((scratch / "dir").c_str(), (scratch / "dirlink").c_str()), 0);
    // Nothing is ever created at "absent", so this link resolves to nothing and cannot count as a
    // folder.
    ASSERT_EQ(::symlink((scratch / "absent").c_str(), (scratch / "dangling").c_str()), 0);
    EXPECT_TRUE(isDirectory(scratch / "dir"));
    EXPECT_TRUE(isDirectory(scratch / "dirlink"));
    EXPECT_FALSE(isDirectory(scratch / "file"));
    EXPECT_FALSE(isDirectory(scratch / "dangling"));
    EXPECT_FALSE(isDirectory(scratch / "absent"));
}

TEST(RemoveTreeTest, RemovesLinksAsLinksAndNeverEntersThem) {
    TempDir scratch;
    ASSERT_TRUE(makeFolders(scratch / "outside/inner"));
    ASSERT_TRUE(writeFile(scratch / "outside/inner/keep.txt", "keep"));
    // Taken before any link points here, and compared after each removal that meets a link to this
    // folder.
    const Tree outside = readTree(scratch / "outside");

    ASSERT_TRUE(makeFolders(scratch / "tree/a/b"));
    ASSERT_TRUE(writeFile(scratch / "tree/a/b/file", "x"));
    ASSERT_TRUE(writeFile(scratch / "tree/top", "y"));
    ASSERT_EQ(::symlink((scratch / "outside").c_str(), (scratch / "tree/a/to-folder").c_str()), 0);
    ASSERT_EQ(::symlink((scratch / "outside/inner/keep.txt").c_str(), (scratch / "tree/to-file").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", (scratch / "tree/dangling").c_str()), 0);
    removeTree(scratch / "tree");
    EXPECT_FALSE(exists(scratch / "tree"));
    EXPECT_EQ(readTree(scratch / "outside"), outside);

    // A link given as the path itself goes as a link.
    ASSERT_EQ(::symlink((scratch / "outside").c_str(), (scratch / "link").c_str()), 0);
    removeTree(scratch / "link");
    // exists uses lstat, so false means the link itself is gone, not merely that its target cannot
    // be reached.
    EXPECT_FALSE(exists(scratch / "link"));
    EXPECT_EQ(readTree(scratch / "outside"), outside);

    removeTree(scratch / "absent");  // nothing there: nothing happens
    ASSERT_TRUE(writeFile(scratch / "plain", "z"));
    removeTree(scratch / "plain");
    EXPECT_FALSE(exists(scratch / "plain"));
}

// Builds one source tree for each test: nested folders, a folder with nothing in it, an empty file
// and a file larger than one chunk. Tests add their links and special files to it before they
// copy.
class CopyTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(makeFolders(source + "/Bank A/Sub"));
        ASSERT_TRUE(makeFolders(source + "/Empty"));
        std::string large;
        // 200000 bytes are three whole chunks of 65536 and a rest of 3392. Since 65536 is not a
        // multiple of 23, neighbouring chunks start at different letters, so a repeated or swapped
        // chunk changes the content.
        for (int i = 0; i < 200000; ++i) large += static_cast<char>('a' + i % 23);  // several 64 KiB chunks
        ASSERT_TRUE(writeFile(source + "/Bank A/Sub/large.fxb", large));
        ASSERT_TRUE(writeFile(source + "/Bank A/pad.fxp", "pad"));
        ASSERT_TRUE(writeFile(source + "/empty.fxp", ""));
    }

    // Declared before the two paths, which are initialised from it in declaration order.
    TempDir scratch;
    const std::string source = scratch / "Presets";
    // SetUp does not create Backup, so copyTree has to make the missing parents too.
    const std::string destination = scratch / "Backup/Fernwell 2024-03-05 07-09";
};

TEST_F(CopyTreeTest, CopiesFilesAndNestedFolders) {
    ASSERT_TRUE(copyTree(source, destination));
    EXPECT_EQ(readTree(destination), readTree(source));
}

TEST_F(CopyTreeTest, ASecondCopyOverwritesFilesOfTheSameName) {
    ASSERT_TRUE(makeFolders(destination + "/Bank A"));
    // Longer than "pad" on purpose: without truncation the copy would read "padolder and longer
    // preset".
    ASSERT_TRUE(writeFile(destination + "/Bank A/pad.fxp", "an older and longer preset"));
    ASSERT_TRUE(writeFile(destination + "/other.fxp", "other"));
    ASSERT_TRUE(copyTree(source, destination));
    Tree expected = readTree(source);
    // A file found only in the destination survives: the copy merges into the folder and does not
    // mirror the source.
    expected["other.fxp"] = "other";
    EXPECT_EQ(readTree(destination), expected);
}

TEST_F(CopyTreeTest, FollowsLinksToFilesAndFoldersOutsideThePath) {
    ASSERT_TRUE(makeFolders(scratch / "Shared"));
    ASSERT_TRUE(writeFile(scratch / "Shared/lead.fxp", "lead"));
    ASSERT_EQ(::symlink((scratch / "Shared/lead.fxp").c_str(), (source + "/lead link.fxp").c_str()), 0);
    ASSERT_EQ(::symlink((scratch / "Shared").c_str(), (source + "/Shared").c_str()), 0);
    // A sibling folder reached twice is copied twice, which is finite.
    ASSERT_EQ(::symlink((source + "/Bank A").c_str(), (source + "/Empty/again").c_str()), 0);
    ASSERT_TRUE(copyTree(source, destination));
    const Tree copied = readTree(destination);
    // readTree shows a link as "-> target", so plain content here proves that a real file was
    // written.
    EXPECT_EQ(copied.at("lead link.fxp"), "lead");
    EXPECT_EQ(copied.at("Shared"), "<folder>");
    EXPECT_EQ(copied.at("Shared/lead.fxp"), "lead");
    EXPECT_EQ(copied.at("Empty/again/pad.fxp"), "pad");
    EXPECT_EQ(copied.at("Empty/again/Sub/large.fxb"), copied.at("Bank A/Sub/large.fxb"));
}

TEST_F(CopyTreeTest, FailsOnAFolderReachedAgainThroughALink) {
    // Each target is a folder still being copied when the link is met: the root, a folder in
    // between, and with "." the folder that holds the link.
    for (const std::string& target : {source, source + "/Bank A", std::string(".")}) {
        SCOPED_TRACE(target);
        const std::string link = source + "/Bank A/Sub/loop";
        ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
        EXPECT_FALSE(copyTree(source, destination));
        // The loop is refused where it is met, not after the kernel's link limit.
        EXPECT_FALSE(exists(destination + "/Bank A/Sub/loop"));
        ASSERT_EQ(::unlink(link.c_str()), 0);
        // The failed copy leaves folders behind; removing them lets the next target start without
        // a destination.
        removeTree(scratch / "Backup");
    }
}

TEST_F(CopyTreeTest, ALinkToNothingIsCopiedAsTheSameLink) {
    // It holds no data: refusing it would block every backup for good.
    const std::string dangling = source + "/Bank A/dangling.fxp";
    const std::string selfLoop = source + "/Bank A/self.fxp";
    ASSERT_EQ(::symlink((scratch / "absent").c_str(), dangling.c_str()), 0);
    // A link to itself fails to resolve with a different error than a missing target, yet is
    // treated alike.
    ASSERT_EQ(::symlink("self.fxp", selfLoop.c_str()), 0);
    CopyTreeReport report;
    ASSERT_TRUE(copyTree(source, destination, report)) << report.failedPath;
    Tree expected = readTree(source);
    EXPECT_EQ(readTree(destination), expected);
    EXPECT_EQ(expected.at("Bank A/dangling.fxp"), "-> " + (scratch / "absent"));
    EXPECT_EQ(expected.at("Bank A/self.fxp"), "-> self.fxp");
    EXPECT_EQ(report.failedPath, "");
    EXPECT_TRUE(report.skipped.empty());
}

TEST_F(CopyTreeTest, ALinkToNothingOnADriveWithoutLinksIsLeftOutAndNamed) {
    const std::string dangling = source + "/Bank A/dangling.fxp";
    ASSERT_EQ(::symlink((scratch / "absent").c_str(), dangling.c_str()), 0);
    // The link's place is taken by a folder, as a drive that cannot make the link fails it.
    ASSERT_TRUE(makeFolders(destination + "/Bank A/dangling.fxp"));
    CopyTreeReport report;
    ASSERT_TRUE(copyTree(source, destination, report)) << report.failedPath;
    // The list names the link by its source path, and leaving it out does not fail the copy.
    EXPECT_EQ(report.skipped, std::vector<std::string>{dangling});
    EXPECT_EQ(readFile(destination + "/Bank A/pad.fxp"), "pad");
}

TEST_F(CopyTreeTest, WhatCannotBeCopiedIsNamed) {
    const std::string unreadable = source + "/Bank A/unreadable.fxp";
    ASSERT_EQ(::symlink("/proc/self/mem", unreadable.c_str()), 0);  // a read error at once
    CopyTreeReport report;
    EXPECT_FALSE(copyTree(source, destination, report));
    // The path reported is the link inside the source tree, not the file it leads to.
    EXPECT_EQ(report.failedPath, unreadable);
    ASSERT_EQ(::unlink(unreadable.c_str()), 0);

    const std::string loop = source + "/Bank A/Sub/loop";
    ASSERT_EQ(::symlink(source.c_str(), loop.c_str()), 0);
    // Cleared so that the path from the first failure cannot be mistaken for the second one's.
    report = CopyTreeReport();
    EXPECT_FALSE(copyTree(source, destination, report));
    EXPECT_EQ(report.failedPath, loop);
    ASSERT_EQ(::unlink(loop.c_str()), 0);
}

TEST_F(CopyTreeTest, FailsOnAFileThatCannotBeRead) {
    // Permission bits do not stop root: copy as an ordinary user instead.
    ASSERT_TRUE(writeFile(source + "/Bank A/private.fxp", "private"));
    ASSERT_EQ(::chmod((source + "/Bank A/private.fxp").c_str(), 0600), 0);
    // Lets the child, no longer root, create the backup here; otherwise the copy would fail before
    // it reached the private file.
    ASSERT_EQ(::chmod(scratch.path().c_str(), 0777), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group is changed first, because after setuid the process may no longer change it.
        // The child leaves through _exit, so it runs no destructors and no further tests.
        const bool copied = ::setgid(65534) == 0 && ::setuid(65534) == 0 && copyTree(source, destination);
        ::_exit(copied ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal must not pass for a copy that reported failure.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    ASSERT_EQ(::chmod((source + "/Bank A/private.fxp").c_str(), 0644), 0);
    EXPECT_TRUE(copyTree(source, destination));
}

TEST_F(CopyTreeTest, FailsOnAReadErrorInsteadOfCopyingAShortFile) {
    // A regular file whose first read fails with an I/O error.
    struct stat info;
    // It must count as a regular file, or the copy could treat it as a special file and never read
    // it. Its reported size is 0, so only the read itself reveals the error.
    ASSERT_EQ(::stat("/proc/self/mem", &info), 0);
    ASSERT_TRUE(S_ISREG(info.st_mode));
    EXPECT_FALSE(copyTree("/proc/self/mem", scratch / "mem"));
}

TEST_F(CopyTreeTest, SkipsPipesAndCopiesASingleFile) {
    // Opening a pipe that has no writer would block, so it has to be recognised by its type and
    // passed over without failing the copy.
    ASSERT_EQ(::mkfifo((source + "/pipe").c_str(), 0600), 0);
    ASSERT_TRUE(copyTree(source, destination));
    EXPECT_FALSE(exists(destination + "/pipe"));
    EXPECT_TRUE(copyTree(source + "/Bank A/pad.fxp", scratch / "single.fxp"));
    EXPECT_EQ(readFile(scratch / "single.fxp"), "pad");
    // A missing source is a failure, not an empty copy.
    EXPECT_FALSE(copyTree(scratch / "absent", scratch / "nothing"));
}

}  // namespace
}  // namespace vesk
