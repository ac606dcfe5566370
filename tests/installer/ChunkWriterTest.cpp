// The chunk writer against the one-call fingerprint and a drive that fills
// up, with its own thread and without one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/Crypto.h"
#include "installer/ChunkWriter.h"
#include "tests/installer/InstallerTestSupport.h"

namespace vesk::test {
namespace {

std::vector<std::uint8_t> patternedChunk(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> chunk(size);
    for (std::size_t i = 0; i < size; ++i) chunk[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 9));
    return chunk;
}

class ChunkWriterTest : public ::testing::TestWithParam<bool> {};

TEST_P(ChunkWriterTest, WritesAndFingerprintsTheChunksInOrder) {
    TempDir folder;
    const std::string path = folder / "package.dl";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    // Pieces of odd sizes, one of them empty, and one larger than a write piece.
    const std::vector<std::size_t> sizes = {1000003, 0, 262144, 17, 600000};
    std::string expected;
    Digest512 digest{};
    {
        ChunkWriter writer(file, GetParam());
        std::vector<std::uint8_t> body;
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            body = patternedChunk(sizes[i], static_cast<std::uint8_t>(i));
            expected.append(body.begin(), body.end());
            ASSERT_TRUE(writer.handOver(i, body));
            EXPECT_TRUE(body.empty());
        }
        ASSERT_TRUE(writer.finish());
        digest = writer.digest();
    }
    ASSERT_EQ(std::fclose(file), 0);
    EXPECT_EQ(toHex(digest), toHex(blake2b512(expected.data(), expected.size())));
    EXPECT_TRUE(readFile(path) == expected);
}

TEST_P(ChunkWriterTest, AFullDriveNamesTheFirstChunkNotWrittenWhole) {
    TempDir folder;
    ScopedMount drive(folder.path(), 1048576);
    ASSERT_TRUE(drive.mounted());
    std::FILE* file = std::fopen((folder / "package.dl").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::setvbuf(file, nullptr, _IONBF, 0);
    {
        ChunkWriter writer(file, GetParam());
        std::vector<std::uint8_t> body = patternedChunk(700000, 1);
        ASSERT_TRUE(writer.handOver(0, body));
        // Chunk 1 does not fit: written in the caller's thread it fails at
        // once, else the next hand-over finds it failed. A refused body is
        // left as it was.
        bool accepted = true;
        for (std::uint64_t i = 1; i <= 2 && accepted; ++i) {
            body = patternedChunk(i == 1 ? 700000 : 1000, static_cast<std::uint8_t>(i));
            const std::size_t offered = body.size();
            accepted = writer.handOver(i, body);
            if (!accepted) {
                EXPECT_EQ(body.size(), offered);
            }
        }
        EXPECT_FALSE(accepted);
        EXPECT_FALSE(writer.finish());
        EXPECT_EQ(writer.failedChunk(), 1u);
        // Once failed, nothing more is taken.
        std::vector<std::uint8_t> more = patternedChunk(10, 4);
        EXPECT_FALSE(writer.handOver(3, more));
        EXPECT_EQ(more.size(), 10u);
    }
    std::fclose(file);
}

// The file is a pipe that the test drains: the writer is held inside the
// chunk in hand until the writer is being closed, so what reaches the file
// shows exactly where the stop took effect.
TEST(ChunkWriterStop, ClosingMidwayDropsWhatIsNotWritten) {
    constexpr std::uint64_t kChunk = 4194304;
    constexpr std::uint64_t kPiece = 262144;  // the writer looks for a stop between pieces of this size
    constexpr std::uint64_t kHeldAt = 3 * kChunk + 100000;
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::FILE* file = ::fdopen(ends[1], "wb");
    ASSERT_NE(file, nullptr);
    std::setvbuf(file, nullptr, _IONBF, 0);
    std::atomic<std::uint64_t> received{0};
    std::atomic<bool> drainAll{false};
    std::thread reader([&] {
        std::vector<char> buffer(65536);
        for (;;) {
            std::uint64_t want = buffer.size();
            const std::uint64_t got = received.load();
            if (!drainAll.load() && got >= kHeldAt) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            if (!drainAll.load() && kHeldAt - got < want) want = kHeldAt - got;
            const ssize_t n = ::read(ends[0], buffer.data(), static_cast<std::size_t>(want));
            if (n <= 0) break;
            received += static_cast<std::uint64_t>(n);
        }
    });
    auto writer = std::make_unique<ChunkWriter>(file);
    for (std::uint64_t i = 0; i < 4; ++i) {
        std::vector<std::uint8_t> body = patternedChunk(kChunk, static_cast<std::uint8_t>(i));
        ASSERT_TRUE(writer->handOver(i, body));
    }
    // Chunks 0 to 2 are written; the writer is stuck in the first piece of chunk 3.
    while (received.load() < kHeldAt) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Going out of scope with a chunk in hand must neither hang nor write past its current piece.
    std::thread closing([&writer] { writer.reset(); });
    std::this_thread::sleep_for(std::chrono::seconds(1));  // the stop is asked for meanwhile
    drainAll = true;
    closing.join();
    ASSERT_EQ(std::fclose(file), 0);
    reader.join();
    ::close(ends[0]);
    EXPECT_GE(received.load(), kHeldAt);
    EXPECT_LE(received.load(), 3 * kChunk + kPiece);
}

INSTANTIATE_TEST_SUITE_P(Modes, ChunkWriterTest, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& mode) {
    return std::string(mode.param ? "OwnThread" : "CallersThread");
});

}  // namespace
}  // namespace vesk::test
