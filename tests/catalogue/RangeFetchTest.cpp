// Byte ranges of a package through the real libcurl: single Range requests
// over one connection, each answer taken only as the 206 of the range asked,
// every other answer a failure of its own kind; a cut goes on from where it
// broke; ranges of a chunked package asked of the chunk files that hold them.
// Against the tests' catalogue server (with its faults) and against nginx.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/RangeFetch.h"
#include "catalogue/TransferSession.h"
#include "tests/support/CatalogueServer.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"

namespace vesk {

// Runs fetchRange and fetchPackageRange against real servers and checks each answer from three
// sides: the returned RangeResult, the bytes gathered in body and the bytes handed to onData. In
// several tests the server's own log is checked as well. The fixture writes the same content once
// as a single file and once as numbered chunk files, so slice() gives the expected bytes for both
// forms. A test starts a server first, then builds its requests with request(), which ties them to
// the fixture's stop and seen. Since seen only grows, it has to be cleared before a fetch whose
// bytes are compared.
void PrintTo(RangeFailure failure, std::ostream* out) { *out << "range failure " << static_cast<int>(failure); }

namespace {

using test::CatalogueServer;
using test::RangeMode;
using test::ServerAnswer;

// The content is five of these and 1234 bytes more, so the chunk files are 0 to 5 and the last is
// short. The ranges written out as text in the tests below (65531-65535, 196608-262143) follow
// from this value.
constexpr std::uint64_t kTestChunk = 65536;

std::vector<std::uint8_t> patternedBytes(std::size_t length) {
    std::vector<std::uint8_t> bytes(length);
    // The product alone repeats every 256 bytes. Adding i >> 9 moves it on by one every 512, so
    // byte 0 is 0 and byte 512 is 1, and a slice taken a few blocks off does not compare equal.
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>((i * 167 + (i >> 9)) & 0xff);
    return bytes;
}

// Collects what onData hands over, in order.
void collect(const std::uint8_t* data, std::size_t length, void* context) {
    // The context must be the vector that request() put there. Appending without regard to offsets
    // makes a byte delivered twice or out of order show up in the comparison.
    auto& seen = *static_cast<std::vector<std::uint8_t>*>(context);
    seen.insert(seen.end(), data, data + length);
}

class RangeFetchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::writeFile(root.file("package.vpk"), content));
        ASSERT_TRUE(test::makeFolders(root.file("chunked")));
        // The offset and the file's number advance together. The last round has at = 327680 and i
        // = 5, where min() holds the end at 328914, so chunked/5 gets 1234 bytes.
        for (std::uint64_t at = 0, i = 0; at < content.size(); at += kTestChunk, ++i) {
            const std::size_t end = std::min<std::size_t>(content.size(), at + kTestChunk);
            ASSERT_TRUE(test::writeFile(root.file("chunked/" + std::to_string(i)),
                                        std::vector<std::uint8_t>(content.begin() + at, content.begin() + end)));
        }
        client.load();
        ASSERT_TRUE(client.isReady()) << client.loadErrorText();
        // Divides the pauses between tries, so the tests that provoke a retry do not wait in real
        // time.
        settings.timeDivisor = 20;
    }

    // Not part of SetUp, because the nginx test brings its own server. A test must call it before
    // get() or rangesSent(), which both dereference server.
    void startServer() {
        server = std::make_unique<CatalogueServer>(root.path());
        ASSERT_TRUE(server->isRunning()) << server->startError();
    }

    RangeRequest request(const std::string& url, ByteRange range) {
        RangeRequest made;
        made.url = url;
        made.range = range;
        // The size of the whole package, also when the request goes to chunk files. The answer has
        // to agree with it: one byte more makes a right range fail as wrongRange.
        made.fileSize = content.size();
        made.timeoutMilliseconds = 60000;
        made.lowSpeedSeconds = 5;
        made.stop = &stop;
        made.onData = &collect;
        made.context = &seen;
        return made;
    }

    // Clears seen because collect() only appends. The body is passed as the last call left it:
    // fetchRange fills it on success and is expected to leave it empty on failure.
    RangeResult get(ByteRange range, const std::string& path = "/package.vpk") {
        seen.clear();
        return fetchRange(client, request(server->url(path), range), body, settings, nullptr);
    }

    // The range must lie within content, as nothing is clipped here; end() is one past the last
    // byte.
    std::vector<std::uint8_t> slice(ByteRange range) const {
        return std::vector<std::uint8_t>(content.begin() + range.first, content.begin() + range.end());
    }

    std::vector<std::string> rangesSent() const {
        std::vector<std::string> sent;
        for (const auto& logged : server->requests()) sent.push_back(logged.range);
        return sent;
    }

    // Declared before server, so it is destroyed after it: the server is gone before the folder it
    // serves.
    test::TempDir root{"vesk-range"};
    const std::vector<std::uint8_t> content = patternedBytes(5 * kTestChunk + 1234);
    HttpClient client{CatalogueServer::caBundlePath()};
    std::unique_ptr<CatalogueServer> server;
    TransferStop stop;
    RetrySettings settings;
    std::vector<std::uint8_t> body;
    std::vector<std::uint8_t> seen;
};

TEST_F(RangeFetchTest, EachRangeIsOneRequestOverTheCommandsOneConnection) {
    startServer();
    const std::vector<ByteRange> ranges = {{0, 1}, {100, 4000}, {200000, 27}, {content.size() - 10, 10}};
    {
        // One session spans all four fetches, and the single connection expected below depends on
        // that.
        TransferSession session(client, stop);
        for (const ByteRange& range : ranges) {
            const RangeResult result = get(range);
            ASSERT_EQ(result.failure, RangeFailure::none) << result.last.detail;
            EXPECT_EQ(result.bytes, range.length);
            EXPECT_EQ(result.tries, 1);
            EXPECT_EQ(body, slice(range));
            EXPECT_EQ(seen, slice(range));
        }
    }
    std::vector<std::string> expected;
    // A Range header names its last byte, while end() is one past it: {100, 4000} becomes
    // bytes=100-4099.
    for (const ByteRange& range : ranges)
        expected.push_back("bytes=" + std::to_string(range.first) + "-" + std::to_string(range.end() - 1));
    EXPECT_EQ(rangesSent(), expected);
    EXPECT_EQ(server->connectionCount(), 1u);
}

TEST_F(RangeFetchTest, AnAnswerThatIsNotTheRangeAskedIsAFailureOfItsOwnKindAndNotTriedAgain) {
    startServer();
    const ByteRange range{70000, 9000};
    // Called on the spot, so that the table below can take a finished answer with a single field
    // changed.
    const auto shortened = [] {
        ServerAnswer answer;
        answer.shorten = 100;
        return answer;
    }();
    const auto extended = [] {
        ServerAnswer answer;
        answer.extend = 100;
        return answer;
    }();
    const auto withRange = [](RangeMode mode) {
        ServerAnswer answer;
        answer.range = mode;
        return answer;
    };
    const struct {
        const char* what;
        ServerAnswer answer;
        RangeFailure failure;
    } cases[] = {
        {"Range ignored: 200 with the whole file", withRange(RangeMode::Ignore), RangeFailure::ignoredRange},
        {"416", withRange(RangeMode::Unsatisfiable), RangeFailure::unsatisfiable},
        {"a Content-Range one byte late", withRange(RangeMode::Wrong), RangeFailure::wrongRange},
        {"a body 100 bytes short", shortened, RangeFailure::shortBody},
        {"a body 100 bytes longer", extended, RangeFailure::wrongRange},
        {"404", ServerAnswer::withStatus(404), RangeFailure::status},
    };
    for (const auto& c : cases) {
        server->setAnswer("/package.vpk", c.answer);
        // Emptied for each case, so the count of one request below proves that this very failure
        // was not tried again.
        server->clearRequests();
        const RangeResult result = get(range);
        EXPECT_EQ(result.failure, c.failure) << c.what;
        EXPECT_EQ(result.tries, 1) << c.what;
        EXPECT_EQ(server->requestCount("/package.vpk"), 1u) << c.what;
        EXPECT_TRUE(body.empty()) << c.what;
        // Not a byte of a wrong answer reached the caller; a short one's bytes came and were not enough.
        if (c.failure == RangeFailure::shortBody) {
            // The 8900 bytes from 70000 to 78899 had been handed over before the answer proved
            // short, while body ends up empty. What onData receives is therefore settled only once
            // the result says none.
            EXPECT_EQ(seen,
                      std::vector<std::uint8_t>(content.begin() + range.first, content.begin() + range.end() - 100));
        } else if (c.answer.extend > 0) {
            // The range's own bytes, up to the piece that brought more.
            ASSERT_LE(seen.size(), range.length);
            // How many bytes came through depends on how the transfer was split into pieces, so
            // only a matching prefix is asked for. The size check before it keeps the comparison
            // within the range.
            EXPECT_TRUE(std::equal(seen.begin(), seen.end(), content.begin() + range.first)) << c.what;
        } else {
            EXPECT_TRUE(seen.empty()) << c.what;
        }
    }
    // A file of another size than the package's.
    server->clearFaults();
    RangeRequest other = request(server->url("/package.vpk"), range);
    // The range fits both sizes, so only the total tells them apart: 328914 bytes on the server,
    // 328915 expected.
    other.fileSize = content.size() + 1;
    const RangeResult result = fetchRange(client, other, body, settings, nullptr);
    EXPECT_EQ(result.failure, RangeFailure::wrongRange);
}

TEST_F(RangeFetchTest, ACutInTheMiddleGoesOnWithTheRestOfTheRangeOnly) {
    startServer();
    const ByteRange range{1000, 200000};
    ServerAnswer cut;
    cut.cut = 150000;  // 50000 bytes arrive, then the connection closes
    // Only the first request meets the cut; the one after it is answered in full.
    server->setSequence("/package.vpk", {cut});
    const RangeResult result = get(range);
    ASSERT_EQ(result.failure, RangeFailure::none) << result.last.detail;
    EXPECT_EQ(result.tries, 2);
    EXPECT_EQ(body, slice(range));
    // Equal to the slice only if the second try neither repeats nor skips a byte where the two
    // answers meet.
    EXPECT_EQ(seen, slice(range));
    const std::vector<std::string> sent = rangesSent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], "bytes=1000-200999");
    // The first byte moves on by the 50000 that arrived, 1000 to 51000, and the last byte stays as
    // it was.
    EXPECT_EQ(sent[1], "bytes=51000-200999");
    // A server busy for a moment is waited for, and its answer then taken.
    server->clearRequests();
    server->setStatuses("/package.vpk", {503});
    const RangeResult busy = get({5, 6});
    EXPECT_EQ(busy.failure, RangeFailure::none);
    EXPECT_EQ(busy.tries, 2);
    EXPECT_EQ(body, slice({5, 6}));
}

TEST_F(RangeFetchTest, ARangeOfAChunkedPackageIsAskedOfTheChunksThatHoldIt) {
    startServer();
    // Inside one chunk, across three, and to the end of the short last one.
    const std::vector<ByteRange> ranges = {
        {kTestChunk + 10, 500}, {kTestChunk - 5, 2 * kTestChunk + 10}, {5 * kTestChunk + 1000, 234}};
    {
        TransferSession session(client, stop);
        for (const ByteRange& range : ranges) {
            seen.clear();
            // The URL is the folder with its closing slash, to which the chunk's number is added.
            // Range and file size remain those of the whole package.
            const RangeResult result = fetchPackageRange(client, request(server->url("/chunked/"), range), kTestChunk,
                                                         body, settings, nullptr);
            ASSERT_EQ(result.failure, RangeFailure::none) << result.last.detail;
            EXPECT_EQ(result.bytes, range.length);
            EXPECT_EQ(body, slice(range));
            EXPECT_EQ(seen, slice(range));
        }
    }
    std::vector<std::string> sent;
    for (const auto& logged : server->requests()) sent.push_back(logged.path + " " + logged.range);
    // The second range runs from 65531 up to 196613: the last 5 bytes of chunk 0, chunks 1 and 2
    // whole, and the first 5 of chunk 3. Offsets in each request count from the start of its chunk
    // file.
    EXPECT_EQ(sent, (std::vector<std::string>{"/chunked/1 bytes=10-509", "/chunked/0 bytes=65531-65535",
                                              "/chunked/1 bytes=0-65535", "/chunked/2 bytes=0-65535",
                                              "/chunked/3 bytes=0-4", "/chunked/5 bytes=1000-1233"}));
    EXPECT_EQ(server->connectionCount(), 1u);
    // A range past the package's end is in no chunk: nothing is asked.
    server->clearRequests();
    // One of the two bytes does exist, yet the range is refused as a whole and not trimmed to what
    // is there.
    const RangeResult past = fetchPackageRange(client, request(server->url("/chunked/"), {content.size() - 1, 2}),
                                               kTestChunk, body, settings, nullptr);
    EXPECT_EQ(past.failure, RangeFailure::unsatisfiable);
    EXPECT_TRUE(server->requests().empty());
    // A chunk file that ignores Range fails that piece as such.
    server->setAnswer("/chunked/2", [] {
        ServerAnswer answer;
        answer.range = RangeMode::Ignore;
        return answer;
    }());
    const RangeResult ignored =
        fetchPackageRange(client, request(server->url("/chunked/"), ranges[1]), kTestChunk, body, settings, nullptr);
    EXPECT_EQ(ignored.failure, RangeFailure::ignoredRange);
    // The 5 bytes of chunk 0 and all of chunk 1 had arrived before chunk 2 failed, and a failed
    // result still counts them.
    EXPECT_EQ(ignored.bytes, 5u + kTestChunk);
}

TEST_F(RangeFetchTest, NginxAnswersRangesAsAskedOverOneConnection) {
    test::NginxServer nginx(root.path());
    ASSERT_TRUE(nginx.isRunning()) << nginx.startError();
    // A client of its own, since this server's certificate is checked against another CA bundle.
    HttpClient nginxClient(test::NginxServer::caBundlePath());
    const std::vector<ByteRange> ranges = {{0, 8}, {kTestChunk * 3, kTestChunk}, {content.size() - 1, 1}};
    {
        TransferSession session(nginxClient, stop);
        for (const ByteRange& range : ranges) {
            const RangeResult result =
                fetchRange(nginxClient, request(nginx.url("/package.vpk"), range), body, settings, nullptr);
            ASSERT_EQ(result.failure, RangeFailure::none) << result.last.detail;
            EXPECT_EQ(body, slice(range));
        }
        // Past the end nginx answers 416; partly past it, a shorter range than asked.
        EXPECT_EQ(
            fetchRange(nginxClient, request(nginx.url("/package.vpk"), {content.size(), 5}), body, settings, nullptr)
                .failure,
            RangeFailure::unsatisfiable);
        // Two of the five bytes exist, so the 206 names a shorter range than the one asked. It is
        // refused, not taken as a partial success.
        EXPECT_EQ(fetchRange(nginxClient, request(nginx.url("/package.vpk"), {content.size() - 2, 5}), body, settings,
                             nullptr)
                      .failure,
                  RangeFailure::wrongRange);
        // Crosses a chunk border, so it takes two requests: bytes 65533-65535 of chunk 0 and 0-2
        // of chunk 1.
        const RangeResult chunked = fetchPackageRange(nginxClient, request(nginx.url("/chunked/"), {kTestChunk - 3, 6}),
                                                      kTestChunk, body, settings, nullptr);
        ASSERT_EQ(chunked.failure, RangeFailure::none) << chunked.last.detail;
        EXPECT_EQ(body, slice({kTestChunk - 3, 6}));
    }
    // nginx writes a request's log line after its answer went out: the last may come a moment after it arrived.
    std::vector<test::NginxRequest> logged = nginx.requests();
    // Waits up to 500 times 10 ms, about five seconds, and stops as soon as the seventh line is
    // there.
    for (int tries = 0; logged.size() < 7 && tries < 500; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        logged = nginx.requests();
    }
    // Three ranges, two refused ones and two chunk pieces make seven, so neither refusal was tried
    // again.
    ASSERT_EQ(logged.size(), 7u);
    // Holds for the requests after the refused answers too: a refusal does not cost the
    // connection.
    for (const test::NginxRequest& one : logged) EXPECT_EQ(one.connection, logged[0].connection) << one.path;
    EXPECT_EQ(logged[1].range, "bytes=196608-262143");
    EXPECT_EQ(logged[1].status, 206);
}

}  // namespace
}  // namespace vesk
