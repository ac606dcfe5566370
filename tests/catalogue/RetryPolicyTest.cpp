// Which failures are tried again, after what pause, and for how long.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "catalogue/RetryPolicy.h"

namespace vesk {
namespace {

FetchResult failed(FetchFailure failure, long status = 0, long answered = 0) {
    FetchResult result;
    result.failure = failure;
    result.status = status;
    result.answerStatus = answered;
    return result;
}

TEST(RetryPolicy, RetriesWhatARetryCanCureAndNothingElse) {
    struct Case {
        FetchFailure failure;
        long status;
        bool retryable;
        RetryCause cause;
        long answered = 0;  // the status line that came before the failure
    };
    const Case cases[] = {
        {FetchFailure::noNetwork, 0, true, RetryCause::noNetwork},
        {FetchFailure::connectFailed, 0, true, RetryCause::serverUnreachable},
        {FetchFailure::connectionLost, 0, true, RetryCause::connectionLost},
        {FetchFailure::connectionLost, 0, true, RetryCause::connectionLost, 200},
        // Silent from the start: the server's address, not the link.
        {FetchFailure::timedOut, 0, true, RetryCause::serverUnreachable},
        {FetchFailure::timedOut, 0, true, RetryCause::noData, 200},
        {FetchFailure::wrongRange, 0, true, RetryCause::connectionLost},
        {FetchFailure::none, 408, true, RetryCause::serverBusy},
        {FetchFailure::none, 429, true, RetryCause::serverBusy},
        {FetchFailure::none, 500, true, RetryCause::serverBusy},
        {FetchFailure::none, 502, true, RetryCause::serverBusy},
        {FetchFailure::none, 503, true, RetryCause::serverBusy},
        {FetchFailure::none, 504, true, RetryCause::serverBusy},
        {FetchFailure::none, 200, false, RetryCause::serverBusy},
        {FetchFailure::none, 206, false, RetryCause::serverBusy},
        {FetchFailure::none, 403, false, RetryCause::serverBusy},
        {FetchFailure::none, 404, false, RetryCause::serverBusy},
        {FetchFailure::none, 501, false, RetryCause::serverBusy},
        {FetchFailure::tls, 0, false, RetryCause::connectionLost},
        {FetchFailure::tooBig, 0, false, RetryCause::connectionLost},
        {FetchFailure::redirect, 0, false, RetryCause::connectionLost},
        {FetchFailure::noLibrary, 0, false, RetryCause::connectionLost},
        {FetchFailure::stopped, 0, false, RetryCause::connectionLost},
        {FetchFailure::other, 0, false, RetryCause::connectionLost},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "failure " << static_cast<int>(c.failure) << " status " << c.status);
        const FetchResult result = failed(c.failure, c.status, c.answered);
        EXPECT_EQ(RetryPolicy::retryable(result), c.retryable);
        if (c.retryable) {
            EXPECT_EQ(RetryPolicy::causeOf(result), c.cause);
        }
        RetryPolicy policy(RetrySettings(), 7, 0);
        std::int64_t pause = -1;
        EXPECT_EQ(policy.nextPause(result, 0, pause), c.retryable);
    }
}

TEST(RetryPolicy, PausesDoubleWithALittleJitterUpToTheCap) {
    RetrySettings settings;
    // The nominal pauses add up to 121000 ms; a budget far above that keeps nextPause from
    // refusing before the list is through.
    settings.budgetMs = 1000000000;
    for (std::uint32_t seed : {1u, 2u, 12345u, 0xdeadbeefu}) {
        RetryPolicy policy(settings, seed, 0);
        const std::int64_t nominal[] = {1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000};
        for (std::int64_t expected : nominal) {
            std::int64_t pause = 0;
            // The clock stays at 0, so the growth comes from the number of calls and not from the
            // time passed. The pause after 16000 would be 32000 and is cut to 30000; the jitter
            // may still carry it to 33000.
            ASSERT_TRUE(policy.nextPause(failed(FetchFailure::connectionLost), 0, pause));
            EXPECT_GE(pause, expected - expected / 10) << "seed " << seed;
            EXPECT_LE(pause, expected + expected / 10) << "seed " << seed;
        }
    }
}

TEST(RetryPolicy, JitterSpreadsClientsApart) {
    std::int64_t first = 0, second = 0;
    RetryPolicy a(RetrySettings(), 1, 0), b(RetrySettings(), 99, 0);
    ASSERT_TRUE(a.nextPause(failed(FetchFailure::connectionLost), 0, first));
    ASSERT_TRUE(b.nextPause(failed(FetchFailure::connectionLost), 0, second));
    EXPECT_NE(first, second);
}

TEST(RetryPolicy, RetryAfterIsWaitedForUpToItsBound) {
    struct Case {
        long retryAfter;
        std::int64_t atLeast, atMost;
    };
    // A Retry-After of 0 leaves the usual first pause, 1000 ms with a tenth of jitter. With 1 s
    // the jitter may lengthen the pause but not cut it below what the server asked; 7 s gives
    // exactly 7000, and 3600 s is cut to 60000.
    const Case cases[] = {{0, 900, 1100}, {1, 1000, 1100}, {7, 7000, 7000}, {60, 60000, 60000}, {3600, 60000, 60000}};
    for (const Case& c : cases) {
        RetrySettings settings;
        settings.budgetMs = 1000000;
        RetryPolicy policy(settings, 3, 0);
        FetchResult busy = failed(FetchFailure::none, 503);
        busy.retryAfterSeconds = c.retryAfter;
        std::int64_t pause = 0;
        ASSERT_TRUE(policy.nextPause(busy, 0, pause));
        EXPECT_GE(pause, c.atLeast) << "Retry-After " << c.retryAfter;
        EXPECT_LE(pause, c.atMost) << "Retry-After " << c.retryAfter;
    }
}

TEST(RetryPolicy, TheBudgetEndsTriesWithoutProgressAndProgressRenewsIt) {
    RetrySettings settings;
    settings.budgetMs = 120000;
    RetryPolicy policy(settings, 5, 0);
    const FetchResult lost = failed(FetchFailure::connectionLost);
    std::int64_t now = 0, pause = 0;
    int tries = 0;
    while (policy.nextPause(lost, now, pause)) {
        now += pause + 100;
        ++tries;
        ASSERT_LT(tries, 100);
    }
    // 1 + 2 + 4 + 8 + 16 + 30 + 30 s fit in two minutes; with the jitter
    // one more may, two more never.
    EXPECT_GE(tries, 7);
    EXPECT_LE(tries, 8);
    EXPECT_LE(now, 120000 + 30000);

    // Bytes arrived: the budget and the pauses start again, and the broken
    // connection is tried again at once; a failure after that waits the first pause.
    policy.progressMade(65536, 10, now);
    ASSERT_TRUE(policy.nextPause(lost, now, pause));
    EXPECT_EQ(pause, 0);
    ASSERT_TRUE(policy.nextPause(lost, now, pause));
    EXPECT_GE(pause, 900);
    EXPECT_LE(pause, 1100);
}

// Only a connection that broke goes again at once: a busy server or a silent
// link still gets its pause, and Retry-After is always honoured.
TEST(RetryPolicy, OnlyABrokenConnectionAfterProgressIsTriedAtOnce) {
    const FetchResult busy = failed(FetchFailure::none, 503);
    FetchResult lostWithRetryAfter = failed(FetchFailure::connectionLost);
    lostWithRetryAfter.retryAfterSeconds = 5;
    const struct {
        const char* what;
        FetchResult result;
        bool atOnce;
    } cases[] = {
        {"connection lost", failed(FetchFailure::connectionLost), true},
        {"no data", failed(FetchFailure::timedOut, 0, 200), false},
        {"refused", failed(FetchFailure::connectFailed), false},
        {"no network", failed(FetchFailure::noNetwork), false},
        {"server busy", busy, false},
        {"lost, with Retry-After", lostWithRetryAfter, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RetryPolicy policy(RetrySettings(), 3, 0);
        policy.progressMade(1 << 20, 50, 10);
        std::int64_t pause = -1;
        ASSERT_TRUE(policy.nextPause(c.result, 10, pause));
        EXPECT_EQ(pause == 0, c.atOnce) << pause;
    }
}

// A server that cuts every answer after a few bytes: each try brings new
// bytes, but no real progress, so the pauses grow and the budget runs out as
// for a server that sends nothing.
TEST(RetryPolicy, AFewBytesPerTryAreNoProgress) {
    RetrySettings settings;
    settings.budgetMs = 120000;
    RetryPolicy policy(settings, 9, 0);
    const FetchResult lost = failed(FetchFailure::connectionLost, 0, 206);
    std::int64_t now = 0, pause = 0, previous = 0;
    int tries = 0;
    for (;;) {
        policy.progressMade(100, 5, now);
        if (!policy.nextPause(lost, now, pause)) break;
        EXPECT_GT(pause, 0) << "try " << tries;
        EXPECT_GE(pause, previous * 3 / 2 > 30000 ? 27000 : previous * 3 / 2) << "try " << tries;
        previous = pause;
        now += pause + 20;
        ASSERT_LT(++tries, 20);
    }
    EXPECT_GE(tries, 7);
    EXPECT_LE(tries, 8);
}

TEST(RetryPolicy, RealProgressIsEnoughBytesOrASecondOfTransferSinceTheLast) {
    const FetchResult lost = failed(FetchFailure::connectionLost, 0, 206);
    struct Case {
        const char* what;
        std::vector<std::pair<std::uint64_t, std::int64_t>> tries;  // new bytes, transfer time
        bool atOnce;
    };
    const Case cases[] = {
        {"64 KiB at once", {{65536, 3}}, true},
        {"a byte less", {{65535, 3}}, false},
        {"a second of transfer", {{2000, 1000}}, true},
        {"a little less", {{2000, 999}}, false},
        // What a try leaves short of real progress counts towards the next.
        {"two halves", {{32768, 2}, {32768, 2}}, true},
        {"two half seconds", {{100, 500}, {100, 500}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RetryPolicy policy(RetrySettings(), 4, 0);
        std::int64_t now = 0, pause = -1;
        for (std::size_t i = 0; i < c.tries.size(); ++i) {
            policy.progressMade(c.tries[i].first, c.tries[i].second, now);
            ASSERT_TRUE(policy.nextPause(lost, now, pause));
            if (i + 1 < c.tries.size()) {
                EXPECT_GT(pause, 0);
            }
            now += pause;
        }
        EXPECT_EQ(pause == 0, c.atOnce) << pause;
        // Real progress started the pauses again: the next failure waits the first one.
        if (c.atOnce) {
            ASSERT_TRUE(policy.nextPause(lost, now, pause));
            EXPECT_GE(pause, 900);
            EXPECT_LE(pause, 1100);
        }
    }
}

// A piece of the rest is asked for at once after real progress; pieces too
// small for it wait as failures do, and their budget ends.
TEST(RetryPolicy, ThePieceAfterAPartialAnswerFollowsTheSameRule) {
    RetryPolicy policy(RetrySettings(), 6, 0);
    std::int64_t pause = -1;
    policy.progressMade(1 << 20, 100, 0);
    ASSERT_TRUE(policy.nextPiece(0, pause));
    EXPECT_EQ(pause, 0);
    std::int64_t now = 0;
    int pieces = 0;
    for (;;) {
        policy.progressMade(10, 1, now);
        if (!policy.nextPiece(now, pause)) break;
        EXPECT_GT(pause, 0);
        now += pause;
        ASSERT_LT(++pieces, 20);
    }
    EXPECT_GE(pieces, 7);
    EXPECT_LE(pieces, 8);
}

TEST(RetryPolicy, AShortBudgetGivesUpSoon) {
    RetrySettings settings;
    settings.budgetMs = 15000;
    RetryPolicy policy(settings, 11, 0);
    std::int64_t now = 0, pause = 0, waited = 0;
    while (policy.nextPause(failed(FetchFailure::none, 503), now, pause)) {
        now += pause;
        waited += pause;
    }
    // The tries take no time here. The pauses 1000, 2000, 4000 and 8000 add up to exactly 15000,
    // so the jitter decides whether the fourth is granted; one that would pass the budget must be
    // refused.
    EXPECT_LE(waited, 15000);
    // Three pauses with the shortest jitter: 900 + 1800 + 3600 = 6300.
    EXPECT_GE(waited, 6000);
}

}  // namespace
}  // namespace vesk
