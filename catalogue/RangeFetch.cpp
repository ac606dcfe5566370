/*
 * Gathers a byte range through a loop of client fetches, appending what each try yields to body
 * until the range is complete, a fault is final, a stop comes or the retry policy gives up. The
 * size of body doubles as the resume position, so nothing else may write to it meanwhile.
 * answerFault tells final faults from those left to the policy. For a chunked package the range is
 * first split with chunkRanges, then the same loop runs for each piece in turn and the results are
 * added up.
 */
#include "catalogue/RangeFetch.h"

#include <chrono>
#include <thread>

#include "catalogue/PackageUrl.h"

namespace vesk {

namespace {

// Nominal milliseconds since start, as the retry policy counts them.
std::int64_t nominalNow(std::chrono::steady_clock::time_point start, long divisor) {
    const auto real = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // Scales real time up by the divisor that shortens the pauses, so both stay on one scale: with
    // a divisor of 10, 200 real milliseconds count as 2000.
    return static_cast<std::int64_t>(real.count()) * divisor;
}

// The kind of an answer that is not the range; none when a retry may cure it.
RangeFailure answerFault(const FetchResult& result, const ByteRange& asked, std::uint64_t fileSize) {
    if (result.failure == FetchFailure::none) {
        if (result.status == 200) return RangeFailure::ignoredRange;
        if (result.status == 416) return RangeFailure::unsatisfiable;
        if (result.status == 206) return RangeFailure::wrongRange;  // an empty 206
        return RangeFailure::none;
    }
    // More bytes than the range holds: not the range asked.
    if (result.failure == FetchFailure::tooBig && result.answerStatus == 206) return RangeFailure::wrongRange;
    // Other transfer failures carry no verdict on the range, so they are left to the retry policy.
    if (result.failure != FetchFailure::wrongRange) return RangeFailure::none;
    if (result.answerStatus == 200) return RangeFailure::ignoredRange;
    // Content-Range names its last byte inclusively, hence the - 1: a range at 100 of length 50
    // must come back as 100 to 149.
    const bool sameRange = result.hasContentRange && result.contentRangeStart == asked.first &&
                           result.contentRangeEnd == asked.end() - 1 &&
                           (fileSize == 0 || result.contentRangeTotal == fileSize);
    return sameRange ? RangeFailure::shortBody : RangeFailure::wrongRange;
}

}  // namespace

RangeResult fetchRange(HttpClient& client, const RangeRequest& request, std::vector<std::uint8_t>& body,
                       const RetrySettings& settings, RetryListener* listener) {
    RangeResult outcome;
    body.clear();
    // Refuses an empty range, one that no vector could hold, and one whose end would pass 64 bits,
    // so that first + length below cannot wrap. No request is made and tries stays 0.
    if (request.range.length == 0 || request.range.length > body.max_size() ||
        request.range.first > UINT64_MAX - request.range.length) {
        outcome.failure = RangeFailure::wrongRange;
        return outcome;
    }
    const auto start = std::chrono::steady_clock::now();
    const long divisor = settings.timeDivisor > 1 ? settings.timeDivisor : 1;
    // Mixing in the offset gives ranges started at the same instant different seeds when the low
    // 32 bits of their offsets differ.
    const auto seed =
        static_cast<std::uint32_t>(start.time_since_epoch().count()) ^ static_cast<std::uint32_t>(request.range.first);
    RetryPolicy policy(settings, seed, 0);
    // The client makes room for each answer: the first is taken as it is.
    std::vector<std::uint8_t> piece;
    for (;;) {
        // Only the bytes still missing of the range.
        const ByteRange asked{request.range.first + body.size(), request.range.length - body.size()};
        FetchRequest fetch;
        fetch.url = request.url;
        fetch.timeoutMilliseconds = request.timeoutMilliseconds;
        fetch.maxBytes = static_cast<std::size_t>(asked.length);
        // Stays the whole file's size even when only the rest of the range is asked for.
        fetch.expectedBytes = request.fileSize;
        fetch.rangeStart = asked.first;
        fetch.rangeLength = asked.length;
        fetch.lowSpeedSeconds = request.lowSpeedSeconds;
        fetch.stop = request.stop;
        fetch.onData = request.onData;
        fetch.context = request.context;
        FetchResult result = client.fetch(fetch, piece);
        ++outcome.tries;
        // Bytes of a cut answer are the range's own: its Content-Range was checked at its first byte.
        const bool taken = result.failure == FetchFailure::none
                               ? result.status == 206
                               : result.failure != FetchFailure::wrongRange && result.failure != FetchFailure::tooBig;
        if (taken && !piece.empty()) {
            if (body.empty())
                body.swap(piece);
            else
                body.insert(body.end(), piece.begin(), piece.end());
            policy.progressMade(piece.size(), result.bodyMilliseconds, nominalNow(start, divisor));
        }
        outcome.bytes = body.size();
        outcome.last = result;
        if (result.failure == FetchFailure::none && result.status == 206 && body.size() == request.range.length)
            return outcome;
        const RangeFailure fault = answerFault(result, asked, request.fileSize);
        if (fault != RangeFailure::none) {
            outcome.failure = fault;
            return outcome;
        }
        // Provisional: this is the answer if the policy grants no further try, and it is cleared
        // again before the next one.
        outcome.failure = result.failure == FetchFailure::none ? RangeFailure::status : RangeFailure::transfer;
        std::int64_t pauseMs = 0;
        if (!policy.nextPause(result, nominalNow(start, divisor), pauseMs)) return outcome;
        if (listener != nullptr) {
            // Rounds to the nearest second but never shows a real pause as 0: 1499 ms gives 1,
            // 1500 gives 2, and 200 gives 1.
            const long seconds = static_cast<long>((pauseMs + 500) / 1000);
            listener->retrying(RetryNotice{RetryPolicy::causeOf(result),
                                           pauseMs == 0  ? 0
                                           : seconds > 0 ? seconds
                                                         : 1,
                                           result});
        }
        const std::chrono::milliseconds wait(pauseMs / divisor);
        if (request.stop != nullptr) {
            if (request.stop->wait(wait)) {
                // A stop during the pause replaces the last try's result, so the caller sees the
                // stop and not the failure that led to the pause. Bytes already taken stay in body
                // and in outcome.bytes.
                outcome.failure = RangeFailure::transfer;
                outcome.last = FetchResult{};
                outcome.last.failure = FetchFailure::stopped;
                outcome.last.detail = "transfer stopped";
                return outcome;
            }
        } else {
            std::this_thread::sleep_for(wait);
        }
        if (listener != nullptr) listener->resuming();
        outcome.failure = RangeFailure::none;
    }
}

RangeResult fetchPackageRange(HttpClient& client, const RangeRequest& request, std::uint64_t chunkSize,
                              std::vector<std::uint8_t>& body, const RetrySettings& settings, RetryListener* listener) {
    if (!isChunkedPackageUrl(request.url)) return fetchRange(client, request, body, settings, listener);
    body.clear();
    RangeResult total;
    const std::vector<ChunkRange> pieces = chunkRanges(request.range, chunkSize, request.fileSize);
    std::uint64_t covered = 0;
    // chunkRanges cuts off whatever lies past fileSize, so a shorter sum shows that the range
    // overruns the package. A fileSize of 0 yields no pieces and fails here too, unlike in
    // fetchRange, where 0 accepts any size.
    for (const ChunkRange& piece : pieces) covered += piece.length;
    // A range past the package's end lies in no chunk file.
    if (pieces.empty() || covered != request.range.length) {
        total.failure = RangeFailure::unsatisfiable;
        return total;
    }
    std::vector<std::uint8_t> part;
    for (const ChunkRange& piece : pieces) {
        // The copy keeps the stop, timeouts and onData of the whole request. Each chunk gets its
        // own fetchRange call, and with it a fresh retry policy.
        RangeRequest chunk = request;
        chunk.url = request.url + std::to_string(piece.chunk);
        chunk.range = ByteRange{piece.first, piece.length};
        const std::uint64_t chunkStart = piece.chunk * chunkSize;
        // The Content-Range of a chunk names that chunk file's size, not the package's. With 2500
        // bytes in chunks of 1000, chunk 2 starts at 2000 and holds 500. The subtraction cannot
        // wrap, since every piece starts below fileSize.
        chunk.fileSize = request.fileSize - chunkStart < chunkSize ? request.fileSize - chunkStart : chunkSize;
        const RangeResult result = fetchRange(client, chunk, part, settings, listener);
        total.last = result.last;
        total.tries += result.tries;
        total.bytes += result.bytes;
        // Done before the failure check, so body also keeps the bytes of a piece that failed
        // midway and its size matches total.bytes.
        if (body.empty())
            body.swap(part);
        else
            body.insert(body.end(), part.begin(), part.end());
        if (result.failure != RangeFailure::none) {
            total.failure = result.failure;
            return total;
        }
    }
    return total;
}

}  // namespace vesk
