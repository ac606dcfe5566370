// A transfer over a link that fails the way real ones do: cut short, reset,
// gone for a while, busy. What a retry can cure is cured, asking only for the
// missing bytes; what it cannot fails at once. Through the real libcurl.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "catalogue/ResumableFetch.h"
#include "catalogue/TransferSession.h"
#include "tests/support/CatalogueServer.h"
#include "tests/support/NoNetwork.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"

namespace vesk {
namespace {

using test::CatalogueServer;
using test::RangeMode;
using test::ServerAnswer;

// Pauses and budgets run 20 times faster than the real ones.
constexpr long kDivisor = 20;

// Records each retry in three lists that grow together, so the same index in all of them describes
// the same retry. A test that fetches more than once must reset it in between, or the counts add
// up.
struct Notices : RetryListener {
    void retrying(const RetryNotice& notice) override {
        causes.push_back(notice.cause);
        // The nominal pause, before the time divisor shortens it; the tests compare whole seconds
        // for that reason.
        seconds.push_back(notice.seconds);
        statuses.push_back(notice.failed.status);
    }
    void resuming() override { ++resumed; }
    std::vector<RetryCause> causes;
    std::vector<long> seconds;
    std::vector<long> statuses;
    int resumed = 0;
};

// An answer that breaks off after the given number of body bytes, either with a plain close or
// with a reset of the connection.
ServerAnswer drop(std::int64_t after, bool reset = false) {
    ServerAnswer answer;
    answer.dropAfter = after;
    answer.reset = reset;
    return answer;
}

class ResumableFetchTest : public ::testing::Test {
protected:
    void SetUp() override {
        content.resize(3 * 1048576 + 17);
        // The pattern repeats every 2048 bytes, so a piece joined at a wrong place, such as the
        // start of the file put behind byte 5000, differs from the content.
        for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>((i * 131) >> 3);
        ASSERT_TRUE(test::writeFile(root.file("package"), content));
        client.load();
        // A failed ASSERT in SetUp makes googletest skip the test body, so the tests can use the
        // client and the server without checking them again.
        ASSERT_TRUE(client.isReady()) << client.loadErrorText();
        server = std::make_unique<CatalogueServer>(root.path());
        ASSERT_TRUE(server->isRunning()) << server->startError();
        settings.timeDivisor = kDivisor;
    }

    FetchResult get(bool sizeKnown = true) {
        FetchRequest request;
        request.url = server->url("/package");
        request.timeoutMilliseconds = 60000;
        request.maxBytes = content.size() + 1024;
        request.expectedBytes = sizeKnown ? content.size() : 0;
        request.lowSpeedSeconds = 5;
        request.stop = &stop;
        return fetchResumable(client, request, body, settings, &notices);
    }

    // One entry for each request in the order the server lists them; an empty string means the
    // whole file was asked for.
    std::vector<std::string> ranges() const {
        std::vector<std::string> result;
        for (const auto& request : server->requests()) result.push_back(request.range);
        return result;
    }

    // Members are destroyed in reverse order, so the folder is declared before the server that
    // reads from it and outlives it.
    test::TempDir root{"vesk-resume"};
    std::vector<std::uint8_t> content;
    HttpClient client{CatalogueServer::caBundlePath()};
    std::unique_ptr<CatalogueServer> server;
    std::vector<std::uint8_t> body;
    RetrySettings settings;
    TransferStop stop;
    Notices notices;
};

TEST_F(ResumableFetchTest, ACutTransferGoesOnFromTheBytesItHolds) {
    struct Case {
        const char* name;
        ServerAnswer first;
        long pause;  // the nominal seconds before the second try
    };
    // A few bytes are no real progress: the first pause; a mebibyte is: at once.
    const Case cases[] = {{"closed", drop(100), 1}, {"reset", drop(1048576, true), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server->setSequence("/package", {c.first});
        server->clearRequests();
        notices = Notices();
        const FetchResult result = get();
        ASSERT_EQ(result.failure, FetchFailure::none) << result.detail;
        EXPECT_EQ(result.status, 200);
        EXPECT_TRUE(body == content);
        const auto asked = ranges();
        ASSERT_EQ(asked.size(), 2u);
        EXPECT_EQ(asked[0], "");
        // Exactly the bytes that had arrived are not asked for again.
        EXPECT_EQ(asked[1].rfind("bytes=", 0), 0u);
        const long long from = std::atoll(asked[1].c_str() + 6);
        EXPECT_GT(from, 0);
        EXPECT_LT(from, static_cast<long long>(content.size()));
        EXPECT_EQ(asked[1].back(), '-');
        ASSERT_EQ(notices.causes.size(), 1u);
        EXPECT_EQ(notices.causes[0], RetryCause::connectionLost);
        EXPECT_EQ(notices.seconds[0], c.pause);
        EXPECT_EQ(notices.resumed, 1);
    }
}

// Every answer cut after a few bytes: each try brings new bytes, yet no real
// progress, so the pauses grow and the budget ends the tries as for a dead
// server (not one connection after the other until the body is complete).
TEST_F(ResumableFetchTest, AServerThatCutsEveryAnswerEarlyGetsPausesAndAnEnd) {
    settings.timeDivisor = 50;  // the two minutes' budget in 2.4 s
    server->setAnswer("/package", drop(100));
    const FetchResult result = get();
    EXPECT_EQ(result.failure, FetchFailure::connectionLost) << result.detail;
    // 1 + 2 + 4 + 8 + 16 + 30 + 30 s fit in the budget, perhaps one more;
    // fewer when the tries themselves are slow (their time counts too).
    EXPECT_GE(server->requests().size(), 4u);
    EXPECT_LE(server->requests().size(), 9u);
    for (long seconds : notices.seconds) EXPECT_GT(seconds, 0);
    EXPECT_LE(body.size(), 900u);
}

// A well-formed 206 that covers part of the rest is taken, and the rest asked
// for at once when the piece was real progress.
TEST_F(ResumableFetchTest, APartialAnswerIsTakenAndTheRestAskedFor) {
    ServerAnswer half;
    half.piece = (content.size() - 5000) / 2;
    server->setSequence("/package", {drop(5000), half});
    const FetchResult result = get();
    ASSERT_EQ(result.failure, FetchFailure::none) << result.detail;
    EXPECT_EQ(result.status, 200);
    EXPECT_TRUE(body == content);
    EXPECT_EQ(ranges(),
              (std::vector<std::string>{"", "bytes=5000-", "bytes=" + std::to_string(5000 + half.piece) + "-"}));
    EXPECT_EQ(notices.causes.size(), 1u);  // the cut only: the next piece is no retry
}

// Pieces too small to be progress wait like failures, as a busy server's, and
// end with the budget; a piece with more bytes than its Content-Range names
// is never joined.
TEST_F(ResumableFetchTest, TinyOrMalformedPiecesAreNotFollowedForEver) {
    settings.timeDivisor = 50;
    ServerAnswer tiny;
    tiny.piece = 10;
    server->setSequence("/package", {drop(5000)}, tiny);
    const FetchResult result = get();
    EXPECT_EQ(result.failure, FetchFailure::none);
    EXPECT_EQ(result.status, 206);
    EXPECT_LE(server->requests().size(), 10u);
    ASSERT_GE(notices.causes.size(), 2u);
    EXPECT_EQ(notices.causes.back(), RetryCause::serverBusy);
    for (long seconds : notices.seconds) EXPECT_GT(seconds, 0);

    ServerAnswer overlong;
    overlong.piece = 100000;
    overlong.extend = 10;
    server->setSequence("/package", {drop(5000), overlong});
    server->clearRequests();
    notices = Notices();
    settings.timeDivisor = kDivisor;
    const FetchResult joined = get();
    ASSERT_EQ(joined.failure, FetchFailure::none) << joined.detail;
    EXPECT_TRUE(body == content);
    EXPECT_EQ(ranges(), (std::vector<std::string>{"", "bytes=5000-", ""}));
}

// What the listener hears names the cause: no network at all (no route, no
// name found), the server's address refusing, or the connection lost midway.
TEST_F(ResumableFetchTest, TheCauseOfARetryTellsTheNetworkFromTheServer) {
    // Only the first retry's cause counts: the fetch is stopped there, so a
    // try may take as long as a slow machine needs without the budget ending
    // the fetch before its first retry.
    struct FirstCause : RetryListener {
        explicit FirstCause(TransferStop& fetchStop) : stop(fetchStop) {}
        void retrying(const RetryNotice& notice) override {
            causes.push_back(notice.cause);
            stop.request();
        }
        TransferStop& stop;
        std::vector<RetryCause> causes;
    };
    settings.budgetMs = 60000;
    settings.timeDivisor = 1;
    const auto causeFor = [&](const std::string& url) {
        TransferStop firstRetry;
        FirstCause first(firstRetry);
        FetchRequest request;
        request.url = url;
        request.timeoutMilliseconds = 10000;
        request.maxBytes = 1024;
        request.stop = &firstRetry;
        const FetchResult result = fetchResumable(client, request, body, settings, &first);
        EXPECT_NE(result.failure, FetchFailure::none) << url;
        // Without a retry, what the transfer ended with, to show why.
        return first.causes.empty() ? "none: " + std::to_string(result.curlCode) + " " + result.detail
                                    : std::to_string(static_cast<int>(first.causes.front()));
    };
    const std::string noNetwork = std::to_string(static_cast<int>(RetryCause::noNetwork));
    const std::string unreachable = std::to_string(static_cast<int>(RetryCause::serverUnreachable));
    const std::string lost = std::to_string(static_cast<int>(RetryCause::connectionLost));

    // Nothing listens on port 1 of loopback: refused.
    EXPECT_EQ(causeFor("https://127.0.0.1:1/package"), unreachable);
    server->setAnswer("/package", drop(100));
    EXPECT_EQ(causeFor(server->url("/package")), lost);

    std::string error;
    std::string withoutRoute, withoutName;
    ASSERT_TRUE(test::runWithoutNetwork(
        [&] {
            withoutRoute = causeFor("https://127.0.0.1:1/package");
            withoutName = causeFor("https://catalogue.vesk-test.invalid/package");
        },
        error))
        << error;
    EXPECT_EQ(withoutRoute, noNetwork);
    EXPECT_EQ(withoutName, noNetwork);
}

TEST_F(ResumableFetchTest, AServerThatIgnoresRangesSendsItAllAgain) {
    ServerAnswer ignoring;
    // The server answers the request for a range with status 200 and the whole file. The 5000
    // bytes already held must be dropped then; adding to them would make the body 5000 bytes too
    // long.
    ignoring.range = RangeMode::Ignore;
    server->setSequence("/package", {drop(5000)}, ignoring);
    const FetchResult result = get();
    ASSERT_EQ(result.failure, FetchFailure::none) << result.detail;
    EXPECT_EQ(result.status, 200);
    EXPECT_TRUE(body == content);
    const auto requests = server->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].range, "bytes=5000-");
    EXPECT_EQ(requests[1].status, 200);
}

TEST_F(ResumableFetchTest, AWrongContentRangeIsNeverJoinedAndTheTransferStartsOver) {
    ServerAnswer wrong;
    wrong.range = RangeMode::Wrong;
    server->setSequence("/package", {drop(5000), wrong});
    const FetchResult result = get();
    ASSERT_EQ(result.failure, FetchFailure::none) << result.detail;
    EXPECT_TRUE(body == content);
    // Three requests: the one that is cut, the one whose range does not fit, and a fresh one
    // without a range. The wrong piece costs one more round but never reaches the body.
    EXPECT_EQ(ranges(), (std::vector<std::string>{"", "bytes=5000-", ""}));
}

TEST_F(ResumableFetchTest, WithoutAKnownSizeEveryRetryStartsOver) {
    server->setSequence("/package", {drop(5000)});
    const FetchResult result = get(false);
    ASSERT_EQ(result.failure, FetchFailure::none) << result.detail;
    EXPECT_TRUE(body == content);
    // 5000 bytes had arrived here too, yet the second request has no range: without an expected
    // size nothing is resumed.
    EXPECT_EQ(ranges(), (std::vector<std::string>{"", ""}));
}

TEST_F(ResumableFetchTest, BusyAnswersAreWaitedOutAndRetryAfterIsHonoured) {
    ServerAnswer busy = ServerAnswer::withStatus(503);
    busy.retryAfter = "6";
    // Three busy answers in a row. The doubling gives 1, 2 and 4 seconds; the 503 in the middle
    // asks for 6 and replaces the 2, but the third step is still 4 and not 12.
    server->setSequence("/package", {ServerAnswer::withStatus(502), busy, ServerAnswer::withStatus(429)});
    const auto start = std::chrono::steady_clock::now();
    const FetchResult result = get();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(result.failure, FetchFailure::none) << result.detail;
    EXPECT_EQ(result.status, 200);
    EXPECT_TRUE(body == content);
    EXPECT_EQ(notices.statuses, (std::vector<long>{502, 503, 429}));
    ASSERT_EQ(notices.seconds.size(), 3u);
    EXPECT_EQ(notices.seconds[0], 1);
    EXPECT_EQ(notices.seconds[1], 6);  // Retry-After, not the 2 s of the doubling
    EXPECT_EQ(notices.seconds[2], 4);
    EXPECT_EQ(notices.causes[0], RetryCause::serverBusy);
    // 1 + 6 + 4 nominal seconds, shortened.
    EXPECT_GE(took, 0.9 * 11.0 / kDivisor);
}

TEST_F(ResumableFetchTest, FaultsNoRetryCuresFailAtOnce) {
    for (int status : {404, 403, 401, 410}) {
        SCOPED_TRACE(status);
        server->setAnswer("/package", ServerAnswer::withStatus(status));
        server->clearRequests();
        notices = Notices();
        const FetchResult result = get();
        EXPECT_EQ(result.failure, FetchFailure::none);
        EXPECT_EQ(result.status, status);
        EXPECT_EQ(server->requests().size(), 1u);
        EXPECT_TRUE(notices.causes.empty());
    }
    // A body over its limit.
    server->clearFaults();
    server->clearRequests();
    FetchRequest small;
    small.url = server->url("/package");
    small.timeoutMilliseconds = 60000;
    small.maxBytes = 1000;
    small.expectedBytes = 1000;
    const FetchResult tooBig = fetchResumable(client, small, body, settings, &notices);
    EXPECT_EQ(tooBig.failure, FetchFailure::tooBig);
    EXPECT_EQ(tooBig.detail, "file too big");
    EXPECT_EQ(server->requests().size(), 1u);
}

TEST_F(ResumableFetchTest, AnOutageIsWaitedOutWithinTheBudget) {
    // Fifty times faster: the budget of two minutes without progress is 2.4 s.
    constexpr long kOutageDivisor = 50;
    settings.timeDivisor = kOutageDivisor;
    for (bool refuse : {false, true}) {
        SCOPED_TRACE(refuse ? "refused" : "closed at once");
        ServerAnswer outage;
        // 24 nominal seconds, a fifth of the budget: the tries after 1, 3, 7
        // and 15 s meet it, the one after 31 s finds the server back.
        outage.outageSeconds = 24.0 / kOutageDivisor;
        outage.refuse = refuse;
        server->setSequence("/package", {drop(200000), outage});
        server->clearRequests();
        notices = Notices();
        const FetchResult result = get();
        ASSERT_EQ(result.failure, FetchFailure::none) << result.detail;
        EXPECT_TRUE(body == content);
        EXPECT_GE(notices.causes.size(), 2u);
        // Every answer after the cut continued from the bytes held.
        const auto asked = ranges();
        ASSERT_GE(asked.size(), 2u);
        EXPECT_EQ(asked.back(), "bytes=200000-");
    }
}

TEST_F(ResumableFetchTest, TheBudgetEndsTheTriesWithTheLastFailure) {
    // The tries' own time counts against the budget too (times the divisor):
    // 14 s leave them 7 nominal seconds, room on a slow emulated machine.
    settings.budgetMs = 14000;
    settings.timeDivisor = 4;
    server->setAnswer("/package", ServerAnswer::withStatus(503));
    const FetchResult result = get();
    EXPECT_EQ(result.failure, FetchFailure::none);
    EXPECT_EQ(result.status, 503);
    // 1 + 2 + 4 s fit in 14 s; 8 more do not.
    EXPECT_EQ(notices.causes.size(), 3u);
    EXPECT_EQ(server->requests().size(), 4u);
}

TEST_F(ResumableFetchTest, AStopEndsAPauseAtOnce) {
    // With the usual divisor of 20 the pause would last only 1.5 seconds, too close to the half
    // second allowed below to tell a stop from a pause that simply ended.
    settings.timeDivisor = 1;  // a real 30 s pause
    ServerAnswer busy = ServerAnswer::withStatus(503);
    busy.retryAfter = "30";
    server->setAnswer("/package", busy);
    std::chrono::steady_clock::time_point requested;
    std::thread closer([&] {
        while (server->requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The request has reached the server by now; the wait gives the fetch time to read the
        // answer and enter its pause.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        requested = std::chrono::steady_clock::now();
        stop.request();
    });
    const FetchResult result = get();
    const auto ended = std::chrono::steady_clock::now();
    // The other thread writes the time of the stop, so it may be read only after the join. The end
    // was taken before it, so waiting for the thread does not count.
    closer.join();
    EXPECT_EQ(result.failure, FetchFailure::stopped);
    EXPECT_EQ(result.detail, "transfer stopped");
    EXPECT_LT(std::chrono::duration<double>(ended - requested).count(), 0.5);
    // The stop ends the whole transfer and not just the pause: no further request goes out.
    EXPECT_EQ(server->requests().size(), 1u);
}

}  // namespace
}  // namespace vesk
