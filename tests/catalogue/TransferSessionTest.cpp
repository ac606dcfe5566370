// The transfers of one session share a connection; the session's end closes
// it; and a stop still ends at once a transfer on a connection that an
// earlier transfer opened. Through the real libcurl.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "catalogue/TransferSession.h"
#include "tests/support/CatalogueServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"

namespace vesk {
namespace {

using test::CatalogueServer;
using test::ServerAnswer;

// Established TCP connections of this process's network namespace towards
// port (the client's end of each).
int establishedTo(int port) {
    int count = 0;
    // An IPv4 connection made through an IPv6 socket is listed only in the second table, so both
    // are read. A table that can't be opened yields no lines and adds nothing.
    for (const char* table : {"/proc/self/net/tcp", "/proc/self/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        // The first line holds the column titles, not a connection.
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            const std::size_t colon = remote.rfind(':');
            // State 01 is ESTABLISHED, so a connection already closing, for example in TIME_WAIT,
            // is not counted.
            if (colon == std::string::npos || state != "01") continue;
            // The tables give ports in hexadecimal: a remote field ending in :1F90 is port 8080.
            // Only the remote port is compared, so the server's own end of a connection, where the
            // port is the local one, is not counted twice.
            if (std::stoi(remote.substr(colon + 1), nullptr, 16) == port) ++count;
        }
    }
    return count;
}

class TransferSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The two sizes differ so that a body's length tells which file it came from, and both
        // stay below the maxBytes that get() sets.
        ASSERT_TRUE(test::writeFile(root.file("a"), std::string(300000, 'a')));
        ASSERT_TRUE(test::writeFile(root.file("b"), std::string(200000, 'b')));
        client.load();
        ASSERT_TRUE(client.isReady()) << client.loadErrorText();
        server = std::make_unique<CatalogueServer>(root.path());
        ASSERT_TRUE(server->isRunning()) << server->startError();
    }

    // Each call writes into the one shared body, so a test sees only the last answer there. Every
    // request carries the fixture's stop, the same object the tests give their sessions.
    FetchResult get(const std::string& path) {
        FetchRequest request;
        request.url = server->url(path);
        request.timeoutMilliseconds = 60000;
        request.maxBytes = 1048576;
        request.stop = &stop;
        return client.fetch(request, body);
    }

    test::TempDir root{"vesk-session"};
    HttpClient client{CatalogueServer::caBundlePath()};
    std::unique_ptr<CatalogueServer> server;
    std::vector<std::uint8_t> body;
    // Each test gets a new fixture, so a stop requested in one test does not reach the next.
    TransferStop stop;
};

TEST_F(TransferSessionTest, TransfersOfASessionShareOneConnectionAndItsEndClosesIt) {
    {
        TransferSession session(client, stop);
        // A path with no file still counts as a completed transfer and must leave the connection
        // usable for the one after it. With /b last, the body must end at 200000 bytes.
        for (const char* path : {"/a", "/b", "/a", "/missing", "/b"}) {
            const FetchResult result = get(path);
            EXPECT_EQ(result.failure, FetchFailure::none) << result.detail;
        }
        EXPECT_EQ(body.size(), 200000u);
        EXPECT_EQ(server->requests().size(), 5u);
        EXPECT_EQ(server->connectionCount(), 1u);
        EXPECT_EQ(establishedTo(server->port()), 1);
    }
    // Nothing stays connected between commands.
    EXPECT_EQ(establishedTo(server->port()), 0);

    // A new session opens a new connection.
    {
        TransferSession session(client, stop);
        EXPECT_EQ(get("/a").status, 200);
    }
    EXPECT_EQ(server->connectionCount(), 2u);
}

TEST_F(TransferSessionTest, OutsideASessionEachTransferHasItsOwnConnection) {
    for (const char* path : {"/a", "/b", "/a"}) EXPECT_EQ(get(path).status, 200);
    EXPECT_EQ(server->connectionCount(), 3u);
    EXPECT_EQ(establishedTo(server->port()), 0);
}

TEST_F(TransferSessionTest, NestedSessionsShareTheOuterOnesConnection) {
    TransferSession outer(client, stop);
    EXPECT_EQ(get("/a").status, 200);
    {
        TransferSession inner(client, stop);
        EXPECT_EQ(get("/b").status, 200);
    }
    // This transfer runs after the inner session ended; a second connection would show that the
    // inner end had closed the outer one's.
    EXPECT_EQ(get("/a").status, 200);
    EXPECT_EQ(server->connectionCount(), 1u);
}

TEST_F(TransferSessionTest, AStopEndsATransferOnAReusedConnectionAtOnce) {
    TransferSession session(client, stop);
    ASSERT_EQ(get("/a").status, 200);
    ServerAnswer stalling;
    // The stall is far longer than the half second allowed below and shorter than the 60 second
    // timeout, so neither can pass for the stop.
    stalling.stallSeconds = 30;
    server->setAnswer("/b", stalling);
    std::chrono::steady_clock::time_point requested;
    std::thread closer([&] {
        while (server->requestCount("/b") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The request has reached the server by now; the extra pause lets the client settle into
        // waiting for the answer.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Written before the stop is requested and read only after join(), so the two threads
        // never touch it at the same time.
        requested = std::chrono::steady_clock::now();
        stop.request();
    });
    const FetchResult result = get("/b");
    const auto ended = std::chrono::steady_clock::now();
    closer.join();
    EXPECT_EQ(result.failure, FetchFailure::stopped);
    EXPECT_EQ(result.detail, "transfer stopped");
    EXPECT_LT(std::chrono::duration<double>(ended - requested).count(), 0.5);
    // The stalled answer came over the connection the first transfer opened.
    EXPECT_EQ(server->connectionCount(), 1u);
    // Once stopped, nothing starts.
    EXPECT_EQ(get("/a").failure, FetchFailure::stopped);
}

TEST_F(TransferSessionTest, AStopWaitReturnsAtOnceWhenRequested) {
    EXPECT_FALSE(stop.wait(std::chrono::milliseconds(50)));
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop.request();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(stop.wait(std::chrono::seconds(30)));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
    closer.join();
    // A request made before the wait counts too: the stop stays set.
    EXPECT_TRUE(stop.wait(std::chrono::seconds(30)));
}

}  // namespace
}  // namespace vesk
