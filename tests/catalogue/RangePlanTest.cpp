// Planning range requests: wanted bytes joined across small gaps, long runs
// cut to the size one answer may take, and package ranges mapped onto the
// numbered chunk files that hold them.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "catalogue/RangePlan.h"

namespace vesk {

// Checks the arithmetic of planRequests, chunkRanges and chunksHolding on plain numbers, without
// server or files. Tables fix the edge cases of joining, cutting and mapping, and a generated
// spread of ranges checks the rules that any plan must keep. The planner's output is ordered and
// free of overlaps; the chunk functions then split package ranges at chunk borders or name just
// the chunks touched. The PrintTo functions make a failed comparison show ranges as first and
// length.
void PrintTo(const ByteRange& range, std::ostream* out) { *out << "[" << range.first << "+" << range.length << "]"; }
// Prints the fields in the order the tables below give them: {1, 10, 20, 110} reads chunk 1
// [10+20] at 110.
void PrintTo(const ChunkRange& range, std::ostream* out) {
    *out << "chunk " << range.chunk << " [" << range.first << "+" << range.length << "] at " << range.packageOffset;
}

namespace {

using Ranges = std::vector<ByteRange>;

TEST(PlanRequests, JoinsNeighboursAcrossSmallGapsOnlyAndCutsLongRuns) {
    const struct {
        const char* what;
        Ranges wanted;
        // The gap is the most unwanted bytes worth fetching to save a request, and most is the
        // longest single request. Joining comes first: {0, 90} and {95, 30} with a gap of 5 make a
        // run of 125, which is then cut into 100 and 25.
        std::uint64_t gap, most;
        Ranges planned;
    } cases[] = {
        {"nothing", {}, 10, 100, {}},
        {"empty ranges dropped", {{5, 0}, {9, 0}}, 10, 100, {}},
        {"one", {{7, 3}}, 0, 100, {{7, 3}}},
        {"touching joined without a gap", {{0, 10}, {10, 5}}, 0, 100, {{0, 15}}},
        {"overlapping joined", {{0, 10}, {4, 3}, {8, 10}}, 0, 100, {{0, 18}}},
        {"gap of exactly the limit joined", {{0, 10}, {20, 5}}, 10, 100, {{0, 25}}},
        {"gap one more kept apart", {{0, 10}, {21, 5}}, 10, 100, {{0, 10}, {21, 5}}},
        {"any order", {{50, 5}, {0, 5}, {8, 2}}, 3, 100, {{0, 10}, {50, 5}}},
        {"a long run cut", {{0, 250}}, 0, 100, {{0, 100}, {100, 100}, {200, 50}}},
        {"joined then cut", {{0, 90}, {95, 30}}, 5, 100, {{0, 100}, {100, 25}}},
        {"runs cut each", {{0, 150}, {1000, 101}}, 10, 100, {{0, 100}, {100, 50}, {1000, 100}, {1100, 1}}},
        {"to the end of the numbers", {{UINT64_MAX - 4, 10}}, 0, 100, {{UINT64_MAX - 4, 4}}},
    };
    // In the last case first + length would pass the largest 64-bit number, so the range is
    // shortened to 4 bytes and its end is exactly UINT64_MAX.
    for (const auto& c : cases) EXPECT_EQ(planRequests(c.wanted, c.gap, c.most), c.planned) << c.what;
}

TEST(PlanRequests, EveryWantedByteIsAskedForOnceAndGapsStaySmall) {
    // A spread of wanted ranges of many sizes, some overlapping.
    Ranges wanted;
    // A fixed seed gives the same ranges on every run, so a failure can be repeated; the unsigned
    // arithmetic wraps by design of the language.
    std::uint64_t seed = 12345;
    for (int i = 0; i < 300; ++i) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        // Lengths run from 1 to 40000, never empty and below the limit of one request, so a cut
        // can only come from joined ranges.
        wanted.push_back({(seed >> 20) % 5000000, (seed >> 8) % 40000 + 1});
    }
    const std::uint64_t gap = 4096, most = 65536;
    const Ranges planned = planRequests(wanted, gap, most);
    for (std::size_t i = 0; i < planned.size(); ++i) {
        ASSERT_GT(planned[i].length, 0u);
        ASSERT_LE(planned[i].length, most);
        if (i > 0) {
            // Touching is allowed, since the pieces of a cut run follow each other directly.
            ASSERT_GE(planned[i].first, planned[i - 1].end()) << "requests overlap";
        }
    }
    for (const ByteRange& range : wanted) {
        // Each wanted byte lies in some request: check both ends and the middle.
        for (const std::uint64_t at : {range.first, range.first + range.length / 2, range.end() - 1}) {
            bool found = false;
            for (const ByteRange& request : planned) found = found || (at >= request.first && at < request.end());
            ASSERT_TRUE(found) << at;
        }
    }
    // Between two requests lies a gap wider than the limit, or they are pieces of one run.
    for (std::size_t i = 1; i < planned.size(); ++i) {
        // Cannot wrap below zero: the fatal check above has already shown that each request starts
        // at or after the end of the one before.
        const std::uint64_t between = planned[i].first - planned[i - 1].end();
        // Touching requests are right only if the first is full; a shorter one could have taken
        // more bytes of the run.
        EXPECT_TRUE(between > gap || (between == 0 && planned[i - 1].length == most)) << i;
    }
}

TEST(ChunkRanges, MapsAPackageRangeOntoTheChunksThatHoldIt) {
    const std::uint64_t chunk = 100, size = 350;  // chunks 0..2 whole, chunk 3 of 50 bytes
    const struct {
        const char* what;
        ByteRange range;
        // In each piece chunk * 100 + first equals the package offset, as in {3, 40, 10, 340}.
        std::vector<ChunkRange> pieces;
    } cases[] = {
        {"inside one", {110, 20}, {{1, 10, 20, 110}}},
        {"a whole chunk", {200, 100}, {{2, 0, 100, 200}}},
        {"across two", {90, 20}, {{0, 90, 10, 90}, {1, 0, 10, 100}}},
        {"across three", {50, 200}, {{0, 50, 50, 50}, {1, 0, 100, 100}, {2, 0, 50, 200}}},
        {"into the short last one", {340, 10}, {{3, 40, 10, 340}}},
        {"past the end cut", {340, 50}, {{3, 40, 10, 340}}},
        {"wholly past the end", {350, 5}, {}},
        {"empty", {10, 0}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(chunkRanges(c.range, chunk, size), c.pieces) << c.what;
    // A chunk size of zero gives no pieces instead of a division by zero.
    EXPECT_TRUE(chunkRanges({0, 10}, 0, size).empty());
    // The ranges come unordered and two of them touch chunk 1, yet each number appears once, in
    // rising order. The range at 349 reaches past the end and counts for chunk 3 alone.
    EXPECT_EQ(chunksHolding({{250, 10}, {90, 20}, {105, 3}, {349, 100}}, chunk, size),
              (std::vector<std::uint64_t>{0, 1, 2, 3}));
    // The second range ends with byte 199, the last of chunk 1, so its exclusive end of 200 must
    // not bring in chunk 2.
    EXPECT_EQ(chunksHolding({{120, 10}, {180, 20}}, chunk, size), (std::vector<std::uint64_t>{1}));
    EXPECT_TRUE(chunksHolding({}, chunk, size).empty());
}

}  // namespace
}  // namespace vesk
