/*
 * Does the arithmetic that turns wanted byte ranges into requests or into pieces of chunk files.
 * Both paths take a range's end from endOf, which stops at the 64-bit limit, so later comparisons
 * can rely on an end never lying before its start.
 */
#include "catalogue/RangePlan.h"

#include <algorithm>
#include <utility>

namespace vesk {

namespace {

std::uint64_t endOf(const ByteRange& range) {
    return range.length > UINT64_MAX - range.first ? UINT64_MAX : range.first + range.length;
}

}  // namespace

std::vector<ByteRange> planRequests(std::vector<ByteRange> wanted, std::uint64_t maxGap, std::uint64_t maxRequest) {
    // A limit of 0 would leave the cutting loop below without progress.
    if (maxRequest == 0) maxRequest = 1;
    wanted.erase(std::remove_if(wanted.begin(), wanted.end(), [](const ByteRange& r) { return r.length == 0; }),
                 wanted.end());
    std::sort(wanted.begin(), wanted.end(), [](const ByteRange& a, const ByteRange& b) { return a.first < b.first; });
    // Runs of wanted bytes joined across small gaps, as first and end.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;
    for (const ByteRange& range : wanted) {
        const std::uint64_t end = endOf(range);
        // Sorting puts each start at or after the run's own start. The first test also keeps the
        // subtraction from wrapping when ranges overlap.
        if (!runs.empty() && (range.first <= runs.back().second || range.first - runs.back().second <= maxGap)) {
            // The larger end is kept because a range may lie wholly inside the run.
            runs.back().second = std::max(runs.back().second, end);
        } else {
            runs.emplace_back(range.first, end);
        }
    }
    std::vector<ByteRange> requests;
    for (const auto& run : runs) {
        // With maxGap 10 and maxRequest 100, ranges 0-100 and 105-155 form the run 0-155, cut into
        // requests of 100 and 55 bytes.
        for (std::uint64_t first = run.first; first < run.second;) {
            const std::uint64_t left = run.second - first;
            const std::uint64_t length = left < maxRequest ? left : maxRequest;
            requests.push_back(ByteRange{first, length});
            first += length;
        }
    }
    return requests;
}

std::vector<ChunkRange> chunkRanges(const ByteRange& range, std::uint64_t chunkSize, std::uint64_t packageSize) {
    std::vector<ChunkRange> pieces;
    if (chunkSize == 0) return pieces;
    const std::uint64_t end = std::min(endOf(range), packageSize);
    // For chunks of 1000, a range at 900 of length 300 gives 100 bytes at 900 of chunk 0, then 200
    // at 0 of chunk 1.
    for (std::uint64_t at = range.first; at < end;) {
        const std::uint64_t chunk = at / chunkSize;
        const std::uint64_t within = at % chunkSize;
        const std::uint64_t left = chunkSize - within;
        const std::uint64_t length = std::min(left, end - at);
        pieces.push_back(ChunkRange{chunk, within, length, at});
        at += length;
    }
    return pieces;
}

std::vector<std::uint64_t> chunksHolding(const std::vector<ByteRange>& ranges, std::uint64_t chunkSize,
                                         std::uint64_t packageSize) {
    std::vector<std::uint64_t> chunks;
    for (const ByteRange& range : ranges)
        for (const ChunkRange& piece : chunkRanges(range, chunkSize, packageSize)) chunks.push_back(piece.chunk);
    // Separate ranges can share a chunk, and unique drops only neighbouring duplicates, so the
    // sort must come first.
    std::sort(chunks.begin(), chunks.end());
    chunks.erase(std::unique(chunks.begin(), chunks.end()), chunks.end());
    return chunks;
}

}  // namespace vesk
