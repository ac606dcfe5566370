// The one writer of the small files the hub keeps (its records, a download's
// record): whatever lies under the target's or the stage's name is replaced
// or refused, never written through, and a drive that refuses the write
// leaves the old file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "installer/ReplaceFileDurably.h"
#include "tests/installer/InstallerTestSupport.h"
#include "tests/support/EndsWithin.h"
#include "tests/support/TestFiles.h"

namespace vesk::test {
namespace {

class ReplaceFileDurablyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(scratch.path().empty());
        ASSERT_TRUE(makeFolders(folder));
        ASSERT_TRUE(writeFile(outside, kOutsideText));
    }
    // Writes the target, letting go of a FIFO it would wait on; fails the
    // test when the write waited.
    bool write(const std::string& content, std::string& error) {
        bool written = false;
        EXPECT_TRUE(endsWithin(std::chrono::seconds(10), {target, staged}, [&] {
            written = replaceFileDurably(target, content, error);
        })) << "the write waited on a FIFO";
        return written;
    }
    void expectOutsideUntouched() {
        EXPECT_EQ(entryAt(outside), "file");
        EXPECT_EQ(readFile(outside), kOutsideText);
        EXPECT_EQ(entryAt(nowhere), "none");
    }

    static constexpr const char* kOutsideText = "the user's own file\n";
    TempDir scratch{"vesk-replace"};
    const std::string folder = scratch / "hub";
    const std::string target = folder + "/record.txt";
    const std::string staged = target + ".new";
    const std::string outside = scratch / "outside.txt";
    const std::string nowhere = scratch / "nowhere.txt";
};

TEST_F(ReplaceFileDurablyTest, WhateverLiesUnderEitherNameIsReplacedNeverWrittenThrough) {
    using Plant = std::function<bool()>;
    struct Case {
        const char* what;
        Plant plant;
    };
    const Case cases[] = {
        {"nothing", [] { return true; }},
        {"an older record", [&] { return writeFile(target, "serial\t6\n"); }},
        {"a link to a file outside", [&] { return ::symlink(outside.c_str(), target.c_str()) == 0; }},
        {"a link to nothing", [&] { return ::symlink(nowhere.c_str(), target.c_str()) == 0; }},
        {"a FIFO", [&] { return ::mkfifo(target.c_str(), 0644) == 0; }},
        {"a stage left by a killed run", [&] { return writeFile(staged, "serial\t9"); }},
        {"a stage that links outside", [&] { return ::symlink(outside.c_str(), staged.c_str()) == 0; }},
        {"a stage that links to nothing", [&] { return ::symlink(nowhere.c_str(), staged.c_str()) == 0; }},
        {"a stage that is a FIFO", [&] { return ::mkfifo(staged.c_str(), 0644) == 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        removeTree(folder);
        ASSERT_TRUE(makeFolders(folder));
        ASSERT_TRUE(c.plant());
        std::string error;
        EXPECT_TRUE(write("serial\t7\n", error)) << error;
        EXPECT_EQ(error, "");
        ASSERT_EQ(entryAt(target), "file");
        EXPECT_EQ(readFile(target), "serial\t7\n");
        EXPECT_EQ(entryAt(staged), "none");
        expectOutsideUntouched();
    }
}

TEST_F(ReplaceFileDurablyTest, AFolderInTheWayIsNeitherReplacedNorWrittenInto) {
    // At the target: the write fails and the folder keeps what it holds.
    ASSERT_TRUE(makeFolders(target));
    ASSERT_TRUE(writeFile(target + "/inside", "kept"));
    std::string error;
    EXPECT_FALSE(write("serial\t7\n", error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(entryAt(target), "folder");
    EXPECT_EQ(readFile(target + "/inside"), "kept");
    EXPECT_EQ(entryAt(staged), "none");

    // At the stage: the old file stays, and the folder is not emptied.
    removeTree(target);
    ASSERT_TRUE(writeFile(target, "serial\t6\n"));
    ASSERT_TRUE(makeFolders(staged));
    ASSERT_TRUE(writeFile(staged + "/inside", "kept"));
    error.clear();
    EXPECT_FALSE(write("serial\t7\n", error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(readFile(target), "serial\t6\n");
    EXPECT_EQ(readFile(staged + "/inside"), "kept");
}

TEST_F(ReplaceFileDurablyTest, AFullOrReadOnlyDriveKeepsTheOldFile) {
    ScopedMount drive(folder, 65536);
    ASSERT_TRUE(drive.mounted()) << drive.error();
    ASSERT_TRUE(writeFile(target, "serial\t6\n"));
    ASSERT_TRUE(fillDrive(folder + "/filler", 0));
    std::string error;
    EXPECT_FALSE(write(std::string(16384, 'x'), error));
    EXPECT_EQ(error, "No space left on device");
    EXPECT_EQ(readFile(target), "serial\t6\n");
    EXPECT_EQ(entryAt(staged), "none");

    ASSERT_TRUE(::unlink((folder + "/filler").c_str()) == 0);
    ASSERT_TRUE(drive.remountReadOnly()) << drive.error();
    error.clear();
    EXPECT_FALSE(write("serial\t7\n", error));
    EXPECT_EQ(error, "Read-only file system");
    EXPECT_EQ(readFile(target), "serial\t6\n");
    EXPECT_EQ(entryAt(staged), "none");
}

// A file others must read (a published manifest) gets exactly the mode it
// asks for, whatever the umask; without one, a new file's usual mode.
TEST_F(ReplaceFileDurablyTest, TheModeAskedForHoldsWhateverTheUmask) {
    struct Case {
        mode_t umask;
        int mode;  // -1: none asked for
        mode_t expected;
        const char* before;  // what lies at the target first, or null
    };
    const Case cases[] = {
        {077, 0644, 0644, nullptr},
        {077, -1, 0600, nullptr},
        {022, -1, 0644, nullptr},
        {002, 0644, 0644, "an older manifest"},
        {077, 0640, 0640, "an older manifest"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("umask " + std::to_string(c.umask) + ", mode " + std::to_string(c.mode));
        ::unlink(target.c_str());
        if (c.before != nullptr) {
            ASSERT_TRUE(writeFile(target, c.before));
            ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
        }
        const mode_t previous = ::umask(c.umask);
        std::string error;
        const bool written = c.mode < 0 ? replaceFileDurably(target, "signed\n", error)
                                        : replaceFileDurably(target, "signed\n", static_cast<unsigned>(c.mode), error);
        ::umask(previous);
        ASSERT_TRUE(written) << error;
        struct stat info {};
        ASSERT_EQ(::lstat(target.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.expected);
        EXPECT_EQ(readFile(target), "signed\n");
        EXPECT_EQ(entryAt(staged), "none");
    }
}

}  // namespace
}  // namespace vesk::test
