/*
 * Decides whether a failed or partial transfer is tried again and after what wait. progressMade
 * gathers gains until they count, then restarts the budget, resets the pause count and grants one
 * immediate try. nextPause and nextPiece both end in pauseFor, which spends that grant or weighs a
 * growing pause against the budget. A try's progress must be reported before its pause is asked
 * for, or the grant comes one try late.
 */
#include "catalogue/RetryPolicy.h"

namespace vesk {

// A zero state would stay zero through every xorshift step, so a zero seed is replaced.
RetryPolicy::RetryPolicy(const RetrySettings& settings, std::uint32_t seed, std::int64_t nowMs)
    : settings_(settings), state_(seed != 0 ? seed : 0x9e3779b9u), since_(nowMs) {}

bool RetryPolicy::retryable(const FetchResult& result) {
    switch (result.failure) {
        case FetchFailure::noNetwork:
        case FetchFailure::connectFailed:
        case FetchFailure::connectionLost:
        case FetchFailure::timedOut:
        // The server's pieces do not fit: the caller starts that transfer over.
        case FetchFailure::wrongRange: return true;
        case FetchFailure::none:
            switch (result.status) {
                case 408:
                case 429:
                case 500:
                case 502:
                case 503:
                case 504: return true;
                default: return false;
            }
        default: return false;
    }
}

RetryCause RetryPolicy::causeOf(const FetchResult& result) {
    switch (result.failure) {
        case FetchFailure::none: return RetryCause::serverBusy;
        case FetchFailure::noNetwork: return RetryCause::noNetwork;
        case FetchFailure::connectFailed: return RetryCause::serverUnreachable;
        case FetchFailure::timedOut:
            // Not a word from the server: its address is silent.
            return result.answerStatus == 0 && result.bytesReceived == 0 ? RetryCause::serverUnreachable
                                                                         : RetryCause::noData;
        default: return RetryCause::connectionLost;
    }
}

void RetryPolicy::progressMade(std::uint64_t newBytes, std::int64_t bodyMs, std::int64_t nowMs) {
    smallBytes_ += newBytes;
    smallMs_ += bodyMs > 0 ? bodyMs : 0;
    // Small gains add up across tries: with the defaults, 40000 and then 30000 bytes pass 65536 on
    // the second call.
    if (smallBytes_ < settings_.progressBytes && smallMs_ < settings_.progressMs) return;
    smallBytes_ = 0;
    smallMs_ = 0;
    since_ = nowMs;
    pausesSinceProgress_ = 0;
    freshProgress_ = true;
}

bool RetryPolicy::nextPause(const FetchResult& failed, std::int64_t nowMs, std::int64_t& pauseMs) {
    if (!retryable(failed)) return false;
    // wrongRange reaches connectionLost through causeOf's default, so it may use the immediate try
    // too; time-outs and busy statuses may not.
    return pauseFor(causeOf(failed) == RetryCause::connectionLost, failed.retryAfterSeconds, nowMs, pauseMs);
}

bool RetryPolicy::nextPiece(std::int64_t nowMs, std::int64_t& pauseMs) { return pauseFor(true, -1, nowMs, pauseMs); }

bool RetryPolicy::pauseFor(bool atOnceAfterProgress, long retryAfterSeconds, std::int64_t nowMs,
                           std::int64_t& pauseMs) {
    const bool atOnce = freshProgress_ && atOnceAfterProgress && retryAfterSeconds < 0;
    // Cleared even when unused, so a grant covers one decision only.
    freshProgress_ = false;
    if (atOnce) {
        pauseMs = 0;
        return true;
    }
    std::int64_t pause = settings_.firstPauseMs;
    // Stopping at the cap keeps the doubling from overflowing; with the defaults, five earlier
    // pauses give 32000, cut to 30000.
    for (int i = 0; i < pausesSinceProgress_ && pause < settings_.maxPauseMs; ++i) pause *= 2;
    if (pause > settings_.maxPauseMs) pause = settings_.maxPauseMs;
    // xorshift32: enough to keep many clients from coming back in step.
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    const std::int64_t spread = pause / 10;
    // A pause of 1000 has spread 100: the remainder 0 to 200 gives 900 to 1100.
    if (spread > 0) pause += static_cast<std::int64_t>(state_ % static_cast<std::uint32_t>(2 * spread + 1)) - spread;
    if (retryAfterSeconds >= 0) {
        std::int64_t asked = static_cast<std::int64_t>(retryAfterSeconds) * 1000;
        if (asked > settings_.retryAfterCapMs) asked = settings_.retryAfterCapMs;
        if (asked > pause) pause = asked;
    }
    // A refusal leaves pauseMs and the count untouched.
    if (nowMs - since_ + pause > settings_.budgetMs) return false;
    ++pausesSinceProgress_;
    pauseMs = pause;
    return true;
}

}  // namespace vesk
