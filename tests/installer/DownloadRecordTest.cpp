// The record of a kept download: what reads as valid, what does not, the
// rules for going on with a kept file, and the file's owner on every way out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/Crypto.h"
#include "installer/ChunkWriter.h"
#include "installer/DownloadFile.h"
#include "installer/DownloadRecord.h"
#include "installer/FileHelpers.h"
#include "tests/installer/InstallerTestSupport.h"

namespace vesk::test {
namespace {

std::uint64_t fileSize(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

std::vector<std::string> folderEntries(const std::string& path) {
    std::vector<std::string> names;
    (void)listFolder(path, names);
    return names;
}

DownloadRecord sampleRecord() {
    DownloadRecord record;
    record.url = "https://localhost:8443/pkg/grainfield/";
    record.size = 3 * 1000 + 7;
    record.fingerprint = std::string(128, 'a');
    record.chunkSize = 1000;
    record.wholeChunks = 2;
    return record;
}

bool sameRecord(const DownloadRecord& a, const DownloadRecord& b) {
    return sameDownload(a, b) && a.wholeChunks == b.wholeChunks;
}

// Replaces the first occurrence of from in text.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// A record text with its check made right again after an edit of its lines,
// so that only the edit can make it invalid.
std::string resealed(const std::string& lines) {
    return lines + "check " + toHex(blake2b512(lines.data(), lines.size())) + "\n";
}

std::string linesOf(const DownloadRecord& record) {
    const std::string text = formatDownloadRecord(record);
    return text.substr(0, text.find("check "));
}

TEST(DownloadRecordTest, AWrittenRecordReadsBackAsWritten) {
    TempDir folder;
    const std::string path = downloadRecordPath(folder / "Studio Vesk - VST - Grainfield.dl");
    EXPECT_EQ(path, folder / "Studio Vesk - VST - Grainfield.dl.rec");
    DownloadRecord read;
    EXPECT_FALSE(readDownloadRecord(path, read));  // none yet

    DownloadRecord record = sampleRecord();
    ASSERT_TRUE(writeDownloadRecord(path, record));
    ASSERT_TRUE(readDownloadRecord(path, read));
    EXPECT_TRUE(sameRecord(read, record));
    // Replaced whole: the second write is what reads back, and no temporary file stays.
    record.wholeChunks = 3;
    ASSERT_TRUE(writeDownloadRecord(path, record));
    ASSERT_TRUE(readDownloadRecord(path, read));
    EXPECT_EQ(read.wholeChunks, 3u);
    EXPECT_FALSE(exists(path + ".new"));
    EXPECT_EQ(folderEntries(folder.path()).size(), 1u);

    EXPECT_TRUE(removeDownloadRecord(path));
    EXPECT_FALSE(exists(path));
    EXPECT_TRUE(removeDownloadRecord(path));  // nothing left is fine
}

TEST(DownloadRecordTest, DamagedOrForeignRecordsReadAsNone) {
    const DownloadRecord record = sampleRecord();
    const std::string good = formatDownloadRecord(record);
    DownloadRecord parsed;
    ASSERT_TRUE(parseDownloadRecord(good, parsed));
    ASSERT_TRUE(sameRecord(parsed, record));

    DownloadRecord tooMany = record;
    tooMany.wholeChunks = 5;  // the package has 4 chunks
    DownloadRecord allChunks = record;
    allChunks.wholeChunks = 4;
    ASSERT_TRUE(parseDownloadRecord(formatDownloadRecord(allChunks), parsed));

    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"another format", replaced(good, "vesk-download 1", "vesk-download 2")},
        {"a line changed without its check", replaced(good, "whole 2", "whole 3")},
        {"a wrong check", replaced(good, "check ", "check 0")},
        {"no final line break", good.substr(0, good.size() - 1)},
        {"a line more", good + "whole 2\n"},
        {"windows line breaks", replaced(good, "\n", "\r\n")},
        {"a line missing", resealed(replaced(linesOf(record), "chunk 1000\n", ""))},
        {"lines swapped",
         resealed(replaced(replaced(linesOf(record), "size 3007\n", ""), "chunk 1000\n", "chunk 1000\nsize 3007\n"))},
        {"a leading zero", resealed(replaced(linesOf(record), "whole 2", "whole 02"))},
        {"a sign", resealed(replaced(linesOf(record), "size 3007", "size +3007"))},
        {"a blank after a number", resealed(replaced(linesOf(record), "size 3007", "size 3007 "))},
        {"a size past 64 bits", resealed(replaced(linesOf(record), "size 3007", "size 18446744073709551616"))},
        {"no chunk size", resealed(replaced(linesOf(record), "chunk 1000", "chunk 0"))},
        {"more chunks than the package has", formatDownloadRecord(tooMany)},
        {"an empty URL", resealed(replaced(linesOf(record), "url " + record.url, "url "))},
        {"an empty fingerprint",
         resealed(replaced(linesOf(record), "fingerprint " + record.fingerprint, "fingerprint "))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(parseDownloadRecord(c.text, parsed));
    }
    // A write torn anywhere never reads as a record.
    for (std::size_t length = 0; length < good.size(); ++length)
        EXPECT_FALSE(parseDownloadRecord(good.substr(0, length), parsed)) << "cut at " << length;
}

TEST(DownloadRecordTest, ARecordFileThatIsNoPlainFileReadsAsNone) {
    TempDir folder;
    DownloadRecord read;
    // A link to a valid record is not followed; a folder and an oversized file are no record.
    ASSERT_TRUE(writeDownloadRecord(folder / "real.rec", sampleRecord()));
    ASSERT_EQ(::symlink((folder / "real.rec").c_str(), (folder / "link.rec").c_str()), 0);
    EXPECT_FALSE(readDownloadRecord(folder / "link.rec", read));
    ASSERT_TRUE(makeFolders(folder / "folder.rec"));
    EXPECT_FALSE(readDownloadRecord(folder / "folder.rec", read));
    ASSERT_TRUE(writeFile(folder / "big.rec", formatDownloadRecord(sampleRecord()) + std::string(20000, 'x')));
    EXPECT_FALSE(readDownloadRecord(folder / "big.rec", read));
}

TEST(DownloadRecordTest, AFailedWriteLeavesTheOldRecord) {
    TempDir folder;
    const std::string path = folder / "x.dl.rec";
    ASSERT_TRUE(writeDownloadRecord(path, sampleRecord()));
    DownloadRecord next = sampleRecord();
    next.wholeChunks = 3;
    // The temporary file's name is taken by a folder that cannot be removed.
    ASSERT_TRUE(makeFolders(path + ".new/inside"));
    EXPECT_FALSE(writeDownloadRecord(path, next));
    DownloadRecord read;
    ASSERT_TRUE(readDownloadRecord(path, read));
    EXPECT_EQ(read.wholeChunks, 2u);
    // A line break in a field would forge a line: refused, the old record stays.
    removeTree(path + ".new");
    next.url += "\nwhole 4";
    EXPECT_FALSE(writeDownloadRecord(path, next));
    ASSERT_TRUE(readDownloadRecord(path, read));
    EXPECT_EQ(read.wholeChunks, 2u);
}

TEST(DownloadRecordTest, OnlyTheSamePackageMatchesAndWholeBytesStopAtTheSize) {
    const DownloadRecord kept = sampleRecord();
    EXPECT_TRUE(sameDownload(kept, kept));
    DownloadRecord other = kept;
    other.wholeChunks = 0;  // how much is kept does not matter
    EXPECT_TRUE(sameDownload(kept, other));
    const std::vector<void (*)(DownloadRecord&)> changes = {
        [](DownloadRecord& r) { r.url += "v2/"; },
        [](DownloadRecord& r) { r.size += 1; },
        [](DownloadRecord& r) { r.fingerprint[5] = 'b'; },
        [](DownloadRecord& r) { r.chunkSize *= 2; },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        DownloadRecord changed = kept;
        changes[i](changed);
        EXPECT_FALSE(sameDownload(kept, changed)) << "change " << i;
    }
    EXPECT_EQ(chunkCount(kept), 4u);
    EXPECT_EQ(wholeBytes(kept), 2000u);
    DownloadRecord all = kept;
    all.wholeChunks = 4;
    EXPECT_EQ(wholeBytes(all), 3007u);  // the last chunk is short
}

TEST(DownloadRecordTest, TheKeeperWritesOnlyWhenMoreIsWhole) {
    TempDir folder;
    const std::string path = folder / "x.dl.rec";
    DownloadRecord start = sampleRecord();
    start.wholeChunks = 0;
    DownloadRecordKeeper keeper(path, start);
    EXPECT_TRUE(keeper.update(0));
    EXPECT_FALSE(exists(path));  // nothing whole, nothing recorded
    EXPECT_TRUE(keeper.update(2));
    DownloadRecord read;
    ASSERT_TRUE(readDownloadRecord(path, read));
    EXPECT_EQ(read.wholeChunks, 2u);
    EXPECT_EQ(keeper.recorded(), 2u);
    // Fewer never goes back.
    EXPECT_TRUE(keeper.update(1));
    ASSERT_TRUE(readDownloadRecord(path, read));
    EXPECT_EQ(read.wholeChunks, 2u);
    // A failed write is reported and leaves what was recorded.
    ASSERT_TRUE(makeFolders(path + ".new/inside"));
    EXPECT_FALSE(keeper.update(3));
    EXPECT_EQ(keeper.recorded(), 2u);
}

class DownloadFileTest : public ::testing::Test {
protected:
    // A kept download of 2500 bytes whose first 2000 are whole.
    void SetUp() override { ASSERT_TRUE(writeFile(path, bytes.substr(0, 2500))); }

    static std::string patterned(std::size_t size) {
        std::string text(size, '\0');
        for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 13) % 26);
        return text;
    }
    static std::string hexOf(const std::string& text) { return toHex(blake2b512(text.data(), text.size())); }

    TempDir folder;
    const std::string path = folder / "Studio Vesk - VST - Grainfield.dl";
    const std::string bytes = patterned(3007);
};

TEST_F(DownloadFileTest, ResumingHashesTheKeptBytesAndWritesOnAfterThem) {
    Blake2bStream hash;
    {
        DownloadFile download(path);
        ASSERT_TRUE(download.resume(2000, 3007, hash, nullptr));
        // What lay past the whole chunks (a chunk cut short) is gone.
        EXPECT_EQ(fileSize(path), 2000u);
        ASSERT_EQ(std::fwrite(bytes.data() + 2000, 1, 1007, download.file()), 1007u);
        EXPECT_TRUE(download.close());
        download.keep();
    }
    EXPECT_EQ(readFile(path), bytes);
    hash.update(bytes.data() + 2000, 1007);
    EXPECT_EQ(toHex(hash.finish()), hexOf(bytes));
}

TEST_F(DownloadFileTest, AFileThatCannotHoldTheKeptChunksIsNotResumed) {
    ASSERT_TRUE(writeFile(folder / "other", bytes));
    const struct {
        const char* what;
        std::function<void()> prepare;
        std::uint64_t kept;
        std::uint64_t largest;
    } cases[] = {
        {"shorter than the whole chunks", [] {}, 3000, 3007},
        {"longer than the package", [] {}, 2000, 2400},
        {"gone", [&] { ::unlink(path.c_str()); }, 2000, 3007},
        {"a link",
         [&] {
             ::unlink(path.c_str());
             ::symlink((folder / "other").c_str(), path.c_str());
         },
         2000, 3007},
        {"a hard link",
         [&] {
             ::unlink(path.c_str());
             ::link((folder / "other").c_str(), path.c_str());
         },
         2000, 3007},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(writeFile(path, bytes.substr(0, 2500)));
        c.prepare();
        Blake2bStream hash;
        const std::string before = readFile(path);
        {
            DownloadFile download(path);
            EXPECT_FALSE(download.resume(c.kept, c.largest, hash, nullptr));
            EXPECT_EQ(download.file(), nullptr);
        }
        // Nothing changed: not the file, and not the file behind a link.
        EXPECT_EQ(readFile(path), before);
        EXPECT_EQ(readFile(folder / "other"), bytes);
        ::unlink(path.c_str());
    }
}

TEST_F(DownloadFileTest, ADownloadInProgressIsNeitherResumedNorRemovedByAnother) {
    DownloadFile first(path);
    Blake2bStream hash;
    ASSERT_TRUE(first.resume(2000, 3007, hash, nullptr));
    {
        DownloadFile second(path);
        EXPECT_FALSE(second.resume(2000, 3007, hash, nullptr));
        EXPECT_FALSE(second.create());
    }
    EXPECT_TRUE(exists(path));  // the second, which never had it, removed nothing
    EXPECT_FALSE(removeKeptDownload(path));
    EXPECT_TRUE(exists(path));
}

TEST_F(DownloadFileTest, AStopEndsTheReadingAndChangesNothing) {
    Blake2bStream hash;
    DownloadFile download(path);
    EXPECT_FALSE(download.resume(2000, 3007, hash, [] { return true; }));
    EXPECT_EQ(fileSize(path), 2500u);
}

// On every way out, an exception included, the file is closed and unlocked:
// the next download of the same name can have it. A file not kept goes; a
// kept one stays for the next install.
TEST_F(DownloadFileTest, AnExceptionClosesAndUnlocksTheFile) {
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept" : "not kept");
        ASSERT_TRUE(writeFile(path, bytes.substr(0, 2500)));
        try {
            DownloadFile download(path);
            Blake2bStream hash;
            ASSERT_TRUE(download.resume(2000, 3007, hash, nullptr));
            if (keep) download.keep();
            throw std::runtime_error("out of memory, say");
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(exists(path), keep);
        const int descriptor = ::open(path.c_str(), O_RDONLY | O_CREAT, 0666);
        ASSERT_GE(descriptor, 0);
        EXPECT_EQ(::flock(descriptor, LOCK_EX | LOCK_NB), 0);
        ::close(descriptor);
        DownloadFile next(path);
        EXPECT_TRUE(next.create());
    }
}

TEST_F(DownloadFileTest, RemovingAKeptDownloadTakesTheRecordFirst) {
    const std::string record = downloadRecordPath(path);
    ASSERT_TRUE(writeDownloadRecord(record, sampleRecord()));
    EXPECT_TRUE(removeKeptDownload(path));
    EXPECT_FALSE(exists(path));
    EXPECT_FALSE(exists(record));
    // A record alone, or a link under the download's name, go as well.
    ASSERT_TRUE(writeDownloadRecord(record, sampleRecord()));
    ASSERT_EQ(::symlink((folder / "nowhere").c_str(), path.c_str()), 0);
    EXPECT_TRUE(removeKeptDownload(path));
    EXPECT_FALSE(exists(path));
    EXPECT_FALSE(exists(record));
}

// The writer counts a chunk whole only once written and synced, in order, and
// goes on from kept chunks with their hash: the digest is the whole package's.
class ChunkWriterWholeTest : public ::testing::TestWithParam<bool> {};

TEST_P(ChunkWriterWholeTest, WholeChunksFollowTheWritesAndAKeptStartContinuesTheHash) {
    TempDir folder;
    const std::string path = folder / "package.dl";
    std::vector<std::string> chunks;
    std::string all;
    for (int i = 0; i < 4; ++i) {
        chunks.push_back(std::string(70000 + static_cast<std::size_t>(i), static_cast<char>('k' + i)));
        all += chunks.back();
    }
    // Chunks 0 and 1 are kept from an earlier download.
    ASSERT_TRUE(writeFile(path, chunks[0] + chunks[1]));
    Blake2bStream kept;
    kept.update(chunks[0].data(), chunks[0].size());
    kept.update(chunks[1].data(), chunks[1].size());
    std::FILE* file = std::fopen(path.c_str(), "ab");
    ASSERT_NE(file, nullptr);
    Digest512 digest{};
    std::vector<std::uint64_t> reports;
    {
        ChunkWriter writer(file, GetParam());
        writer.continueAfter(2, kept);
        writer.reportWhole([&](std::uint64_t whole) {
            // Reported only once on the file: all chunks up to it are there.
            EXPECT_EQ(fileSize(path), 140001u + (whole - 2 == 1 ? 70002u : 140005u));
            reports.push_back(whole);
        });
        EXPECT_EQ(writer.wholeChunks(), 2u);
        for (std::uint64_t i = 2; i < 4; ++i) {
            std::vector<std::uint8_t> body(chunks[i].begin(), chunks[i].end());
            ASSERT_TRUE(writer.handOver(i, body));
            EXPECT_GE(writer.wholeChunks(), i);
            EXPECT_LE(writer.wholeChunks(), i + 1);
        }
        ASSERT_TRUE(writer.finish());
        EXPECT_EQ(writer.wholeChunks(), 4u);
        digest = writer.digest();
    }
    std::fclose(file);
    EXPECT_EQ(reports, (std::vector<std::uint64_t>{3, 4}));
    EXPECT_EQ(readFile(path), all);
    EXPECT_EQ(toHex(digest), toHex(blake2b512(all.data(), all.size())));
}

TEST_P(ChunkWriterWholeTest, AChunkTheDriveTookInPartIsNeverWhole) {
    const std::string device = "/dev/full";
    std::FILE* file = std::fopen(device.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    {
        ChunkWriter writer(file, GetParam());
        std::vector<std::uint8_t> body(300000, 7);
        (void)writer.handOver(0, body);
        EXPECT_FALSE(writer.finish());
        EXPECT_EQ(writer.wholeChunks(), 0u);
    }
    std::fclose(file);
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutThread, ChunkWriterWholeTest, ::testing::Bool());

}  // namespace
}  // namespace vesk::test
