// The package index: built from a package as it streams past, read back
// field by field, and refused for every field that does not fit the package.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/Crypto.h"
#include "base/LittleEndian.h"
#include "installer/InstallFailure.h"
#include "installer/PackageFormat.h"
#include "installer/PackageIndex.h"
#include "installer/PackageReader.h"
#include "installer/PackageWriter.h"
#include "tests/installer/InstallerTestSupport.h"
#include "tests/support/TempDir.h"

namespace vesk {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Small enough that files of a few KiB span several blocks, yet a size the index reader accepts:
// 2048 is refused as too small further down.
constexpr std::uint32_t kSmallBlock = 4096;

// Makes contents that are the same on every run. i * 131 alone repeats every 256 bytes, so every
// 4096-byte block would come out equal and two swapped block hashes would go unnoticed; i / 977
// shifts the pattern by 4 or 5 from one such block to the next. The seed shifts it once more, so
// files made with different small seeds differ too.
std::string patterned(std::size_t length, unsigned seed) {
    std::string text(length, '\0');
    for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>((i * 131 + seed * 7 + i / 977) & 0xff);
    return text;
}

// Entries below, at and above the block size, the last block of one short.
const std::vector<PackageFile> kFiles = {
    {"plugin.json", "{\"name\": \"Fernwell\"}"},
    {"Fernwell.so", patterned(3 * kSmallBlock + 123, 1)},
    {"Presets/Dusk.fxp", patterned(kSmallBlock, 2)},
    {"Presets/Dawn.fxp", patterned(kSmallBlock + 1, 3)},
    {"Samples/empty.wav", ""},
    {"Samples/pad.wav", patterned(2 * kSmallBlock, 4)},
};

// Streams the package through a MemorySource with its true length as the declared size. The fault
// is dropped, so this suits tests that expect success; the refusal test calls indexPackage itself
// to see the reason.
bool indexOf(const Bytes& package, PackageIndex& index, std::uint32_t blockSize = kSmallBlock) {
    MemorySource source(package.data(), package.size());
    PackageFault fault = PackageFault::none;
    return indexPackage(source, package.size(), blockSize, index, fault);
}

// Hashes the package's bytes directly, so the expected value owes nothing to the index under test.
// The range is not checked: offset + length must lie within bytes. A length of 0 gives the hash of
// no input, which is what an empty file's entry must hold.
Digest512 hashOf(const Bytes& bytes, std::uint64_t offset, std::uint64_t length) {
    return blake2b512(bytes.data() + offset, static_cast<std::size_t>(length));
}

// Reads with the largest limit an index may have, so a refusal comes from the contents and not
// from a limit picked by the test.
IndexFault readBack(const Bytes& bytes, PackageIndex& index) {
    return readPackageIndex(bytes.data(), bytes.size(), kMaxPackageIndexBytes, index);
}

// Checks the streaming indexer against two other sources: parsePackage, which sees the whole
// package at once, for paths and places, and hashes taken straight from the package bytes.
TEST(PackageIndexTest, NamesEveryEntryWhereThePackageHoldsItWithItsHashesAndReadsBackTheSame) {
    const Bytes package = buildPackage(kFiles);
    PackageIndex index;
    ASSERT_TRUE(indexOf(package, index));
    std::vector<PackageEntry> entries;
    InstallFailure failure;
    ASSERT_TRUE(parsePackage(package.data(), package.size(), entries, failure));
    // Must stop the test on a mismatch, because the loop below uses one position for both lists
    // and for expectedBlocks.
    ASSERT_EQ(index.entries.size(), entries.size());
    EXPECT_EQ(index.packageSize, package.size());
    EXPECT_EQ(index.blockSize, kSmallBlock);
    // One number for each of kFiles in order. A file that fits in one block gets no block hashes,
    // since its whole-file hash already covers it: 4096 bytes give 0, but 4097 give 2. The library
    // has 3 * 4096 + 123 = 12411 bytes, so three full blocks and one of 123.
    const std::uint64_t expectedBlocks[] = {0, 4, 0, 2, 0, 2};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(entries[i].path);
        const IndexEntry& entry = index.entries[i];
        EXPECT_EQ(entry.path, entries[i].path);
        EXPECT_EQ(entry.dataOffset, entries[i].dataOffset);
        EXPECT_EQ(entry.dataLength, entries[i].dataLength);
        EXPECT_EQ(entry.hash, hashOf(package, entry.dataOffset, entry.dataLength));
        ASSERT_EQ(entry.blocks.size(), expectedBlocks[i]);
        // Running total of the block lengths so far. Each block must start where the one before it
        // ended, so a gap or an overlap fails at once. For the 4097-byte preset the blocks are
        // 4096 bytes at 0 and 1 byte at 4096.
        std::uint64_t covered = 0;
        for (std::uint64_t b = 0; b < entry.blocks.size(); ++b) {
            const std::uint64_t offset = indexBlockOffset(entry, kSmallBlock, b);
            const std::uint64_t length = indexBlockLength(entry, kSmallBlock, b);
            EXPECT_EQ(offset, entry.dataOffset + covered);
            EXPECT_EQ(entry.blocks[b], hashOf(package, offset, length)) << "block " << b;
            covered += length;
        }
        // An entry without blocks leaves covered at 0 whatever its length, so the total says
        // something only where there are blocks.
        if (!entry.blocks.empty()) {
            EXPECT_EQ(covered, entry.dataLength);
        }
    }
    const Bytes encoded = encodePackageIndex(index);
    PackageIndex read;
    ASSERT_EQ(readBack(encoded, read), IndexFault::none);
    // Encoding what was read and comparing the bytes covers every encoded field at once, without a
    // comparison for each.
    EXPECT_EQ(encodePackageIndex(read), encoded);
    ASSERT_EQ(read.entries.size(), index.entries.size());
    // The library has the most block hashes and the last entry comes after all of them, so both
    // match only if the reader kept its place through lists of different lengths, empty ones
    // included.
    EXPECT_EQ(read.entries[1].blocks, index.entries[1].blocks);
    EXPECT_EQ(read.entries.back().hash, index.entries.back().hash);
}

// The change keeps every length and header as it was, so any difference between the two indexes
// comes from hashes alone.
TEST(PackageIndexTest, AChangedByteChangesOnlyTheHashesThatCoverIt) {
    Bytes package = buildPackage(kFiles);
    PackageIndex before, after;
    // Has to be built before the change, because the position of the changed byte comes from its
    // dataOffset. Offset 2 * 4096 + 5 = 8197 within the library falls in block 8197 / 4096 = 2,
    // and the exclusive or with a nonzero value is sure to alter the byte.
    ASSERT_TRUE(indexOf(package, before));
    // A byte inside the library's third block.
    package[before.entries[1].dataOffset + 2 * kSmallBlock + 5] ^= 0x40;
    ASSERT_TRUE(indexOf(package, after));
    // Checks both directions: the library's hash, at position 1, must differ, and every other
    // entry's must stay equal.
    for (std::size_t i = 0; i < before.entries.size(); ++i)
        EXPECT_EQ(before.entries[i].hash == after.entries[i].hash, i != 1) << before.entries[i].path;
    for (std::size_t b = 0; b < before.entries[1].blocks.size(); ++b)
        EXPECT_EQ(before.entries[1].blocks[b] == after.entries[1].blocks[b], b != 2) << "block " << b;
}

// Checks the counting rule by arithmetic alone for sizes up to 512 MiB, then builds one real
// package just past the limit to see that the indexer follows the same rule.
TEST(PackageIndexTest, ThePublishedBlockSizeGivesBlocksOnlyAboveOneMebibyte) {
    // A length of exactly one block still gives 0, and one byte more gives 2, so a count of 1 does
    // not occur. Above that the count rounds up: five blocks and 7 bytes give 6.
    const struct {
        std::uint64_t length;
        std::uint64_t blocks;
    } cases[] = {{0, 0},
                 {1, 0},
                 {kIndexBlockSize, 0},
                 {kIndexBlockSize + 1, 2},
                 {2ull * kIndexBlockSize, 2},
                 {5ull * kIndexBlockSize + 7, 6},
                 {512ull << 20, 512}};
    for (const auto& c : cases) EXPECT_EQ(indexBlockCount(c.length, kIndexBlockSize), c.blocks) << c.length;
    // The second file is far below the block size; the first is 10 bytes above it, so its second
    // block is just those 10 bytes.
    const Bytes package = buildPackage({{"big.wav", patterned(kIndexBlockSize + 10, 5)}, {"a", "b"}});
    PackageIndex index;
    ASSERT_TRUE(indexOf(package, index, kIndexBlockSize));
    ASSERT_EQ(index.entries[0].blocks.size(), 2u);
    EXPECT_EQ(indexBlockLength(index.entries[0], kIndexBlockSize, 1), 10u);
    EXPECT_EQ(index.entries[0].blocks[1], hashOf(package, index.entries[0].dataOffset + kIndexBlockSize, 10));
}

// Writes value as width little-endian bytes at offset.
void putLe(Bytes& bytes, std::size_t offset, std::uint64_t value, int width) {
    // The lowest byte goes first: 5000 is 0x1388, so a width of 4 writes 88 13 00 00. The field
    // must already lie within bytes, since nothing is grown here.
    for (int i = 0; i < width; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Each case damages one thing in a good index and expects the fault that names it. Since the rest
// stays valid, a wrong fault means that another check came first or that the intended one is gone.
TEST(PackageIndexTest, RefusesEveryFieldThatDoesNotFitThePackage) {
    PackageIndex index;
    ASSERT_TRUE(indexOf(buildPackage(kFiles), index));
    const Bytes good = encodePackageIndex(index);
    // Where the fields of the header and of the first entry ("plugin.json") lie.
    const std::size_t blockSizeAt = 4, packageSizeAt = 8, countAt = 16, pathAt = 22;
    // Fields after the path depend on its length: "plugin.json" has 11 bytes, which puts the data
    // offset at 33 and the data length at 41.
    const std::size_t offsetAt = pathAt + index.entries[0].path.size();
    const std::size_t lengthAt = offsetAt + 8;
    const struct {
        const char* what;
        // Every change gets all six positions, in the order block size, package size, entry count,
        // path, data offset, data length. A case names only the one it needs and swallows the rest
        // with auto... or unnamed parameters. The lambdas must capture nothing, or they would not
        // convert to this function pointer.
        void (*change)(Bytes&, std::size_t, std::size_t, std::size_t, std::size_t, std::size_t, std::size_t);
        IndexFault fault;
    } cases[] = {
        {"magic", [](Bytes& b, auto...) { b[3] = '2'; }, IndexFault::notIndex},
        {"block size not a power of two", [](Bytes& b, std::size_t at, auto...) { putLe(b, at, 5000, 4); },
         IndexFault::badBlockSize},
        {"block size too small", [](Bytes& b, std::size_t at, auto...) { putLe(b, at, 2048, 4); },
         IndexFault::badBlockSize},
        {"block size too large", [](Bytes& b, std::size_t at, auto...) { putLe(b, at, 1u << 25, 4); },
         IndexFault::badBlockSize},
        {"no entries", [](Bytes& b, std::size_t, std::size_t, std::size_t at, auto...) { putLe(b, at, 0, 4); },
         IndexFault::badEntryCount},
        {"too many entries",
         [](Bytes& b, std::size_t, std::size_t, std::size_t at, auto...) { putLe(b, at, kMaxPackageEntries + 1, 4); },
         IndexFault::badEntryCount},
        {"one entry fewer", [](Bytes& b, std::size_t, std::size_t, std::size_t at, auto...) { putLe(b, at, 5, 4); },
         IndexFault::badLayout},
        {"unsafe path",
         [](Bytes& b, std::size_t, std::size_t, std::size_t, std::size_t at, auto...) {
             // Turns "plugin.json" into "../gin.json". The length stays at 11, so the fields
             // behind the path keep their places and the path itself is the only thing wrong.
             b[at] = '.';
             b[at + 1] = '.';
             b[at + 2] = '/';
         },
         IndexFault::unsafePath},
        {"offset one late",
         [](Bytes& b, std::size_t, std::size_t, std::size_t, std::size_t, std::size_t at, std::size_t) {
             putLe(b, at, readLe64(&b[at]) + 1, 8);
         },
         IndexFault::badLayout},
        {"length one more",
         [](Bytes& b, std::size_t, std::size_t, std::size_t, std::size_t, std::size_t, std::size_t at) {
             putLe(b, at, readLe64(&b[at]) + 1, 8);
         },
         IndexFault::badLayout},
        {"length past the package",
         [](Bytes& b, std::size_t, std::size_t, std::size_t, std::size_t, std::size_t, std::size_t at) {
             // Close enough to the top of the range that adding any offset above 3 wraps round to
             // a small number. A check that merely compared offset + length with the package size
             // would let it pass.
             putLe(b, at, UINT64_MAX - 3, 8);
         },
         IndexFault::badLayout},
        {"package one byte longer",
         [](Bytes& b, std::size_t, std::size_t at, auto...) { putLe(b, at, readLe64(&b[at]) + 1, 8); },
         IndexFault::badLayout},
        {"package one byte shorter",
         [](Bytes& b, std::size_t, std::size_t at, auto...) { putLe(b, at, readLe64(&b[at]) - 1, 8); },
         IndexFault::badLayout},
        {"a byte after the end", [](Bytes& b, auto...) { b.push_back(0); }, IndexFault::trailingBytes},
        {"the last block hash cut", [](Bytes& b, auto...) { b.pop_back(); }, IndexFault::truncated},
    };
    for (const auto& c : cases) {
        Bytes bytes = good;
        c.change(bytes, blockSizeAt, packageSizeAt, countAt, pathAt, offsetAt, lengthAt);
        PackageIndex read;
        // A value left over from before, so the check below shows that a refused read clears its
        // output instead of leaving it alone.
        read.packageSize = 99;
        EXPECT_EQ(readBack(bytes, read), c.fault) << c.what;
        EXPECT_TRUE(read.entries.empty() && read.packageSize == 0) << c.what;
    }
    // Cut anywhere, it never reads.
    for (std::size_t length = 0; length < good.size(); ++length) {
        PackageIndex read;
        ASSERT_NE(readPackageIndex(good.data(), length, kMaxPackageIndexBytes, read), IndexFault::none) << length;
    }
}

TEST(PackageIndexTest, ALargerIndexThanTheCallerTakesIsRefusedWithoutBeingRead) {
    PackageIndex index;
    ASSERT_TRUE(indexOf(buildPackage(kFiles), index));
    const Bytes bytes = encodePackageIndex(index);
    PackageIndex read;
    // The limit is inclusive: an index of exactly that many bytes is read, and a limit one byte
    // lower refuses it.
    EXPECT_EQ(readPackageIndex(bytes.data(), bytes.size(), bytes.size(), read), IndexFault::none);
    EXPECT_EQ(readPackageIndex(bytes.data(), bytes.size(), bytes.size() - 1, read), IndexFault::tooLarge);
    // The size alone decides: the bytes are not even there to be read.
    EXPECT_EQ(readPackageIndex(bytes.data(), kMaxPackageIndexBytes + 1, UINT64_MAX, read), IndexFault::tooLarge);

    test::TempDir dir;
    const std::string path = dir.path() + "/Fernwell.vpk.vpi";
    ASSERT_TRUE(test::writeFile(path, bytes));
    EXPECT_EQ(readIndexFile(path, bytes.size(), read), IndexFault::none);
    EXPECT_EQ(read.entries.size(), kFiles.size());
    EXPECT_EQ(readIndexFile(path, bytes.size() - 1, read), IndexFault::tooLarge);
    // The successful read above had filled this same object, so being empty now proves that the
    // refusal cleared it.
    EXPECT_TRUE(read.entries.empty());
    // A link to a good index, or a FIFO, is no index file.
    const std::string link = dir.path() + "/link.vpi";
    // The link leads to the file that was just read without fault, so the refusal can only be
    // about the link itself.
    ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
    EXPECT_EQ(readIndexFile(link, kMaxPackageIndexBytes, read), IndexFault::unreadable);
    const std::string fifo = dir.path() + "/fifo.vpi";
    // Nothing ever opens the other end. A plain blocking open for reading would wait for a writer
    // and hang the test, so getting an answer at all is part of what is checked.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(readIndexFile(fifo, kMaxPackageIndexBytes, read), IndexFault::unreadable);
}

TEST(PackageIndexTest, APackageThatDoesNotReadWholeGetsNoIndex) {
    const Bytes good = buildPackage(kFiles);
    const struct {
        const char* what;
        Bytes package;
        // The size the package is declared to have, apart from the bytes the source really holds.
        // The two cut cases differ only here: in one the entry runs past the declared size, in the
        // other the source ends before it.
        std::uint64_t size;
        PackageFault fault;
    } cases[] = {
        {"a byte after the last entry",
         [&] {
             Bytes b = good;
             // The declared size counts this byte too, so size and source agree and the only thing
             // wrong is data that belongs to no entry.
             b.push_back(1);
             return b;
         }(),
         good.size() + 1, PackageFault::notPackage},
        {"cut inside the data", Bytes(good.begin(), good.end() - 1), good.size() - 1, PackageFault::truncated},
        {"declared longer than held", Bytes(good.begin(), good.end() - 1), good.size(), PackageFault::truncated},
        {"no magic", Bytes(8, 0), 8, PackageFault::notPackage},
        {"unsafe path", buildPackage({{"../x", "y"}}), 0, PackageFault::unsafePath},
    };
    for (const auto& c : cases) {
        // A size of 0 in the table means the package's own length, for the case whose package is
        // built in place and has no name to ask for its size.
        const std::uint64_t size = c.size != 0 ? c.size : c.package.size();
        MemorySource source(c.package.data(), c.package.size());
        PackageIndex index;
        // Set to a nonzero value so that the check after the call can tell a cleared index from an
        // untouched one.
        index.packageSize = 1;
        PackageFault fault = PackageFault::none;
        EXPECT_FALSE(indexPackage(source, size, kSmallBlock, index, fault)) << c.what;
        EXPECT_EQ(fault, c.fault) << c.what;
        EXPECT_TRUE(index.entries.empty() && index.packageSize == 0) << c.what;
    }
}

}  // namespace
}  // namespace vesk
