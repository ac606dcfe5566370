#pragma once
// When a failed transfer is tried again, and after what pause.
//
// Retried: no network, a connection that could not be made or broke
// (refused, reset, closed early, an empty reply), no data for a while or the
// time limit, and the HTTP statuses 408, 429, 500, 502, 503 and 504. Never
// retried: any other status, a refused certificate or TLS set-up, a body over
// its limit, a forbidden redirect, a missing library, a requested stop.
//
// Pauses grow 1, 2, 4, 8 ... seconds up to maxPauseMs, each with up to a
// tenth of jitter either way; a Retry-After longer than the pause is waited
// for, up to retryAfterCapMs. Real progress (progressBytes new bytes, or new
// bytes over progressMs of transfer, counted since the last real progress)
// starts the pauses at the first one again, and a connection that broke
// after it, like a well-formed answer that brought only part of the rest, is
// tried again at once (a pause of 0): on a link that works, one cut costs no
// wait; should that try fail too, the pauses follow. A few bytes per try are
// no progress: a server that cuts every answer early gets the pauses and the
// end of a dead one. The tries end when the time since the last real
// progress (or the start), with the next pause added, would pass budgetMs.
//
// Times are milliseconds of a clock the caller supplies, so the policy holds
// no clock and no thread; it is one transfer's, on one thread.
#include <cstdint>

#include "catalogue/HttpClient.h"

namespace vesk {

struct RetrySettings {
    std::int64_t budgetMs = 120000;
    std::int64_t firstPauseMs = 1000;
    std::int64_t maxPauseMs = 30000;
    std::int64_t retryAfterCapMs = 60000;
    // Real progress: this many new bytes, or new bytes over this long of
    // transfer. The transfer's time is real time: the divisor does not
    // shorten transfers.
    std::uint64_t progressBytes = 65536;
    std::int64_t progressMs = 1000;
    // Real waits are these times divided by it (only tests set it above 1);
    // the times reported stay the nominal ones.
    long timeDivisor = 1;
};

// Why a transfer waits, for the message the user sees.
enum class RetryCause {
    noNetwork,          // no route out, no address of our own, the name not found
    serverUnreachable,  // the server's address refused, or did not answer at all
    connectionLost,     // the connection broke midway
    noData,             // the server answered, then nothing arrived for a while
    serverBusy,         // the server answered with a status that asks to come back
};

class RetryPolicy {
public:
    RetryPolicy(const RetrySettings& settings, std::uint32_t seed, std::int64_t nowMs);

    static bool retryable(const FetchResult& result);
    static RetryCause causeOf(const FetchResult& result);

    // A try brought newBytes bytes never held before, over bodyMs real
    // milliseconds; once they make real progress, the budget and the pauses
    // start again.
    void progressMade(std::uint64_t newBytes, std::int64_t bodyMs, std::int64_t nowMs);
    // After a failed try: true with the pause before the next one, or false
    // when it is not retryable or the budget would be used up.
    [[nodiscard]] bool nextPause(const FetchResult& failed, std::int64_t nowMs, std::int64_t& pauseMs);
    // After a well-formed answer that brought part of the rest: the same for
    // asking for what is still missing.
    [[nodiscard]] bool nextPiece(std::int64_t nowMs, std::int64_t& pauseMs);

private:
    [[nodiscard]] bool pauseFor(bool atOnceAfterProgress, long retryAfterSeconds, std::int64_t nowMs,
                                std::int64_t& pauseMs);

    RetrySettings settings_;
    std::uint32_t state_;
    std::int64_t since_;
    int pausesSinceProgress_ = 0;
    bool freshProgress_ = false;
    // Progress not yet real: new bytes and their transfer time since the last real progress.
    std::uint64_t smallBytes_ = 0;
    std::int64_t smallMs_ = 0;
};

}  // namespace vesk
