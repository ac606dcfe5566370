// The one reader of the small files the hub keeps: only a regular file, never
// through a link, never waiting on a FIFO, never more than its bound.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/ReadRegularFile.h"
#include "tests/support/EndsWithin.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"

namespace vesk {
namespace {

const char* kindName(ReadFailure failure) {
    switch (failure) {
        case ReadFailure::none: return "none";
        case ReadFailure::missing: return "missing";
        case ReadFailure::notRegularFile: return "not a regular file";
        case ReadFailure::tooLarge: return "too large";
        case ReadFailure::readError: return "read error";
    }
    return "?";
}

TEST(ReadRegularFile, EachKindOfEntryUnderTheName) {
    test::TempDir folder("vesk-read");
    ASSERT_FALSE(folder.path().empty());
    const std::string bytes("ab\0cd\nef", 8);
    ASSERT_TRUE(test::writeFile(folder / "record", bytes));
    ASSERT_TRUE(test::writeFile(folder / "empty", ""));
    ASSERT_EQ(::symlink((folder / "record").c_str(), (folder / "link").c_str()), 0);
    ASSERT_EQ(::symlink((folder / "nothing").c_str(), (folder / "dangling").c_str()), 0);
    ASSERT_TRUE(test::makeFolders(folder / "folder"));
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0644), 0);

    struct Case {
        std::string path;
        std::uint64_t limit;
        ReadFailure failure;
        std::string bytes;
    };
    const Case cases[] = {
        {folder / "record", 8, ReadFailure::none, bytes},  // exactly the bound, NUL bytes kept
        {folder / "record", 7, ReadFailure::tooLarge, ""},
        {folder / "record", 1000, ReadFailure::none, bytes},
        {folder / "empty", 0, ReadFailure::none, ""},
        {folder / "absent", 1000, ReadFailure::missing, ""},
        {folder / "absent/record", 1000, ReadFailure::missing, ""},
        {folder / "record/inside", 1000, ReadFailure::missing, ""},  // a file on the way
        {folder / "link", 1000, ReadFailure::notRegularFile, ""},    // not followed, though it leads to a record
        {folder / "dangling", 1000, ReadFailure::notRegularFile, ""},
        {folder / "folder", 1000, ReadFailure::notRegularFile, ""},
        {folder / "fifo", 1000, ReadFailure::notRegularFile, ""},
        {"/dev/zero", 1000, ReadFailure::notRegularFile, ""},
        {folder / std::string(5000, 'n'), 1000, ReadFailure::readError, ""},  // a name the system refuses
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.substr(0, 200) + " within " + std::to_string(c.limit));
        FileContent read;
        // The FIFO has no writer: a reader that waited for one would wait for ever.
        ASSERT_TRUE(
            test::endsWithin(std::chrono::seconds(10), {c.path}, [&] { read = readRegularFile(c.path, c.limit); }));
        EXPECT_STREQ(kindName(read.failure), kindName(c.failure));
        EXPECT_EQ(read.ok(), c.failure == ReadFailure::none);
        EXPECT_EQ(read.bytes, c.bytes);
    }
}

// A tool's input may be named through a link: followed, it reads as what it
// leads to; what the reader says of a refusal (the size, the system's error)
// is what a tool's message is made of.
TEST(ReadRegularFile, AFollowedLinkReadsAsWhatItLeadsToAndARefusalSaysWhy) {
    test::TempDir folder("vesk-read-follow");
    ASSERT_FALSE(folder.path().empty());
    ASSERT_TRUE(test::writeFile(folder / "key", "0123456789\n"));
    ASSERT_EQ(::symlink((folder / "key").c_str(), (folder / "link").c_str()), 0);
    ASSERT_EQ(::symlink((folder / "nothing").c_str(), (folder / "dangling").c_str()), 0);
    ASSERT_EQ(::symlink((folder / "loop").c_str(), (folder / "loop").c_str()), 0);
    ASSERT_TRUE(test::makeFolders(folder / "folder"));
    ASSERT_EQ(::symlink((folder / "folder").c_str(), (folder / "folder-link").c_str()), 0);
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0644), 0);
    ASSERT_EQ(::symlink((folder / "fifo").c_str(), (folder / "fifo-link").c_str()), 0);

    struct Case {
        std::string path;
        LinkRule links;
        std::uint64_t limit;
        ReadFailure failure;
        std::string bytes;
        std::uint64_t size;
        int systemError;
    };
    const Case cases[] = {
        {folder / "link", LinkRule::follow, 11, ReadFailure::none, "0123456789\n", 11, 0},
        {folder / "link", LinkRule::refuse, 11, ReadFailure::notRegularFile, "", 0, ELOOP},
        {folder / "link", LinkRule::follow, 10, ReadFailure::tooLarge, "", 11, 0},  // its size, for the message
        {folder / "key", LinkRule::follow, 0, ReadFailure::tooLarge, "", 11, 0},
        {folder / "dangling", LinkRule::follow, 100, ReadFailure::missing, "", 0, ENOENT},
        {folder / "loop", LinkRule::follow, 100, ReadFailure::readError, "", 0, ELOOP},
        {folder / "absent", LinkRule::refuse, 100, ReadFailure::missing, "", 0, ENOENT},
        {folder / "folder", LinkRule::refuse, 100, ReadFailure::notRegularFile, "", 0, EISDIR},
        {folder / "folder-link", LinkRule::follow, 100, ReadFailure::notRegularFile, "", 0, EISDIR},
        {folder / "fifo-link", LinkRule::follow, 100, ReadFailure::notRegularFile, "", 0, 0},
        {"/dev/zero", LinkRule::follow, 100, ReadFailure::notRegularFile, "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + (c.links == LinkRule::follow ? " followed" : " not followed") + " within " +
                     std::to_string(c.limit));
        FileContent read;
        ASSERT_TRUE(test::endsWithin(std::chrono::seconds(10), {folder / "fifo"},
                                     [&] { read = readRegularFile(c.path, c.limit, c.links); }));
        EXPECT_STREQ(kindName(read.failure), kindName(c.failure));
        EXPECT_EQ(read.bytes, c.bytes);
        EXPECT_EQ(read.size, c.size);
        EXPECT_EQ(read.systemError, c.systemError) << std::strerror(read.systemError);
    }
}

// A large file (a tool's input of many MiB) reads whole, byte for byte.
TEST(ReadRegularFile, AFileOfManyPiecesReadsWholeAtItsLimit) {
    test::TempDir folder("vesk-read-large");
    ASSERT_FALSE(folder.path().empty());
    std::string bytes(3 * 1048576 + 17, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131) >> 7);
    ASSERT_TRUE(test::writeFile(folder / "large", bytes));
    const FileContent whole = readRegularFile(folder / "large", bytes.size());
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(whole.size, bytes.size());
    EXPECT_TRUE(whole.bytes == bytes);
    EXPECT_EQ(readRegularFile(folder / "large", bytes.size() - 1).failure, ReadFailure::tooLarge);
    EXPECT_TRUE(readRegularFile(folder / "large", UINT64_MAX).bytes == bytes);
}

// A file that holds more than its size says (as the kernel's own files do)
// is refused once the read passes the bound, not only by its size.
TEST(ReadRegularFile, AFileLongerThanItsSizeIsStoppedAtTheBound) {
    struct stat info {};
    ASSERT_EQ(::stat("/proc/self/status", &info), 0);
    ASSERT_TRUE(S_ISREG(info.st_mode));
    ASSERT_EQ(info.st_size, 0);
    const FileContent cut = readRegularFile("/proc/self/status", 16);
    EXPECT_EQ(cut.failure, ReadFailure::tooLarge);
    EXPECT_EQ(cut.bytes, "");
    const FileContent whole = readRegularFile("/proc/self/status", 1048576);
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(whole.bytes.rfind("Name:", 0), 0u);
}

}  // namespace
}  // namespace vesk
