#pragma once
// Which Range requests fetch a set of byte ranges of a package, and where
// those bytes lie when the package is served in numbered chunk files.
//
// Planning is pure: no transfer, no clock. Ranges are half-open byte spans
// [first, first + length) of the package.
#include <cstdint>
#include <vector>

namespace vesk {

struct ByteRange {
    std::uint64_t first = 0;
    std::uint64_t length = 0;
    std::uint64_t end() const { return first + length; }
};

inline bool operator==(const ByteRange& a, const ByteRange& b) { return a.first == b.first && a.length == b.length; }

// The requests that fetch every wanted byte: wanted sorted, empty ranges
// dropped, overlapping and touching ones joined, and neighbours joined across
// a gap of at most maxGap bytes (fetched and dropped: cheaper than another
// request's round trip). No request is longer than maxRequest (above 0): a
// longer run is cut into pieces of maxRequest, the last one shorter, so the
// bytes of one answer always fit the memory set aside for them. Ranges that
// would pass UINT64_MAX are cut at it.
std::vector<ByteRange> planRequests(std::vector<ByteRange> wanted, std::uint64_t maxGap, std::uint64_t maxRequest);

// Part of a package range held by one chunk file: chunk number, where in
// that chunk it starts, its length, and where it starts in the package.
struct ChunkRange {
    std::uint64_t chunk = 0;
    std::uint64_t first = 0;
    std::uint64_t length = 0;
    std::uint64_t packageOffset = 0;
};

inline bool operator==(const ChunkRange& a, const ChunkRange& b) {
    return a.chunk == b.chunk && a.first == b.first && a.length == b.length && a.packageOffset == b.packageOffset;
}

// The chunk files' ranges that hold range of a package of packageSize bytes
// cut into chunks of chunkSize (chunk i holds bytes i x chunkSize up to the
// next, the last one shorter), in order. Bytes at or past packageSize are
// held by no chunk and left out. Empty for a chunk size of 0.
std::vector<ChunkRange> chunkRanges(const ByteRange& range, std::uint64_t chunkSize, std::uint64_t packageSize);

// The chunk numbers holding any byte of ranges, ascending, each once: what
// to fetch whole from a server that ignores Range.
std::vector<std::uint64_t> chunksHolding(const std::vector<ByteRange>& ranges, std::uint64_t chunkSize,
                                         std::uint64_t packageSize);

}  // namespace vesk
