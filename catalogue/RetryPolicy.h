#pragma once
// When a failed transfer is tried again, and after what pause.
//
// Retried: a connection that could not be made or broke (refused, reset,
// closed early, an empty reply), no data for a while or the time limit, and
// the HTTP statuses 408, 429, 500, 502, 503 and 504. Never retried: any other
// status, a refused certificate or TLS set-up, a body over its limit, a
// forbidden redirect, a missing library, a requested stop.
//
// Pauses grow 1, 2, 4, 8 ... seconds up to maxPauseMs, each with up to a
// tenth of jitter either way; a Retry-After longer than the pause is waited
// for, up to retryAfterCapMs. Progress (any byte received) starts the pauses
// at the first one again, and a connection that broke after bringing new
// bytes is tried again at once (a pause of 0): on a link that works, one cut
// costs no wait; should that try fail too, the pauses follow. The tries end
// when the time since the last progress
// (or the start), with the next pause added, would pass budgetMs.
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
    // Real waits are these times divided by it (only tests set it above 1);
    // the times reported stay the nominal ones.
    long timeDivisor = 1;
};

// Why a transfer waits, for the message the user sees.
enum class RetryCause {
    connectionLost,  // no connection, or it broke
    noData,          // nothing arrived for a while
    serverBusy,      // the server answered with a status that asks to come back
};

class RetryPolicy {
public:
    RetryPolicy(const RetrySettings& settings, std::uint32_t seed, std::int64_t nowMs);

    static bool retryable(const FetchResult& result);
    static RetryCause causeOf(const FetchResult& result);

    // Bytes arrived: the budget and the pauses start again.
    void progressMade(std::int64_t nowMs);
    // After a failed try: true with the pause before the next one, or false
    // when it is not retryable or the budget would be used up.
    bool nextPause(const FetchResult& failed, std::int64_t nowMs, std::int64_t& pauseMs);

private:
    RetrySettings settings_;
    std::uint32_t state_;
    std::int64_t since_;
    int pausesSinceProgress_ = 0;
    bool freshProgress_ = false;
};

}  // namespace vesk
