/*
 * Decides whether a failed transfer gets another try and how long to wait first. nextPause works
 * from the time of the last progress, the pauses granted since then and a flag for fresh progress.
 * progressMade resets all three, so it has to come before nextPause for the same try.
 */
#include "catalogue/RetryPolicy.h"

namespace vesk {

// Xorshift never leaves zero, so a zero seed is swapped for a fixed nonzero one.
RetryPolicy::RetryPolicy(const RetrySettings& settings, std::uint32_t seed, std::int64_t nowMs)
    : settings_(settings), state_(seed != 0 ? seed : 0x9e3779b9u), since_(nowMs) {}

bool RetryPolicy::retryable(const FetchResult& result) {
    switch (result.failure) {
        case FetchFailure::connectFailed:
        case FetchFailure::connectionLost:
        case FetchFailure::timedOut:
        // The server's pieces do not fit: the caller starts that transfer over.
        case FetchFailure::wrongRange:
            return true;
        case FetchFailure::none:
            switch (result.status) {
                case 408: case 429: case 500: case 502: case 503: case 504:
                    return true;
                default:
                    return false;
            }
        default:
            return false;
    }
}

RetryCause RetryPolicy::causeOf(const FetchResult& result) {
    if (result.failure == FetchFailure::timedOut) return RetryCause::noData;
    if (result.failure == FetchFailure::none) return RetryCause::serverBusy;
    return RetryCause::connectionLost;
}

void RetryPolicy::progressMade(std::int64_t nowMs) {
    since_ = nowMs;
    pausesSinceProgress_ = 0;
    freshProgress_ = true;
}

bool RetryPolicy::nextPause(const FetchResult& failed, std::int64_t nowMs, std::int64_t& pauseMs) {
    if (!retryable(failed)) return false;
    // A Retry-After, even of 0 seconds, rules out the immediate retry. The flag is cleared either
    // way, so one stretch of progress buys at most one.
    const bool brokeAfterProgress = freshProgress_ && causeOf(failed) == RetryCause::connectionLost &&
                                    failed.retryAfterSeconds < 0;
    freshProgress_ = false;
    if (brokeAfterProgress) {
        pauseMs = 0;
        return true;
    }
    std::int64_t pause = settings_.firstPauseMs;
    // With the default settings, five earlier pauses double 1000 to 32000, which is then cut to
    // 30000.
    for (int i = 0; i < pausesSinceProgress_ && pause < settings_.maxPauseMs; ++i) pause *= 2;
    if (pause > settings_.maxPauseMs) pause = settings_.maxPauseMs;
    // xorshift32: enough to keep many clients from coming back in step.
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    const std::int64_t spread = pause / 10;
    // A pause of 1000 has a spread of 100: the remainder is 0 to 200, giving 900 to 1100.
    if (spread > 0) pause += static_cast<std::int64_t>(state_ % static_cast<std::uint32_t>(2 * spread + 1)) - spread;
    if (failed.retryAfterSeconds >= 0) {
        std::int64_t asked = static_cast<std::int64_t>(failed.retryAfterSeconds) * 1000;
        if (asked > settings_.retryAfterCapMs) asked = settings_.retryAfterCapMs;
        if (asked > pause) pause = asked;
    }
    // Only a granted pause is counted.
    if (nowMs - since_ + pause > settings_.budgetMs) return false;
    ++pausesSinceProgress_;
    pauseMs = pause;
    return true;
}

}  // namespace vesk
