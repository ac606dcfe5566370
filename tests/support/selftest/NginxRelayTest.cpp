// nginx as the tests start it and the cutting relay in front of it, seen by
// the system's curl: what a client of a real web server over a bad link
// sees (ranges, HTTP/2, connection reuse, cuts, refusals, delay).
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/CuttingRelay.h"
#include "tests/support/NginxServer.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestClock.h"
#include "tests/support/TestFiles.h"

namespace vesk::test {
namespace {

constexpr std::size_t kFileSize = 3 * 1048576;

std::string patterned(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    std::uint32_t state = seed * 2654435761u + 1;
    for (char& c : bytes) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

class NginxRelayTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(root.path().empty());
        ASSERT_TRUE(makeFolders(root.file("pkg")));
        ASSERT_TRUE(writeFile(root.file("pkg/one"), one));
        ASSERT_TRUE(writeFile(root.file("pkg/two"), two));
        ASSERT_TRUE(nginx.isRunning()) << nginx.startError();
    }

    // curl through the relay (or straight to nginx), trusting the test CA;
    // writes -w's figures on stdout.
    ProgramResult curl(std::vector<std::string> arguments) {
        std::vector<std::string> argv = {
            "curl", "--silent", "--show-error", "--cacert", NginxServer::caBundlePath(), "--max-time", "60"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return runProgram(argv);
    }

    std::string viaRelay(const CuttingRelay& relay, const std::string& path) { return relay.origin() + path; }

    TempDir root{"vesk-test-nginx-root"};
    TempDir downloads{"vesk-test-nginx-dl"};
    const std::string one = patterned(kFileSize, 1);
    const std::string two = patterned(kFileSize, 2);
    NginxServer nginx{root.path()};
};

TEST_F(NginxRelayTest, ServesTheFolderOverHttp2AndAnswersARangeWith206) {
    CuttingRelay relay("127.0.0.1", nginx.port());
    ASSERT_TRUE(relay.isRunning()) << relay.startError();
    const std::string whole = downloads.file("whole"), tail = downloads.file("tail");
    const ProgramResult result = curl(
        {"--http2", "--write-out", "%{http_code} %{http_version}\\n", "--output", whole, viaRelay(relay, "/pkg/one")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "200 2\n");
    const ProgramResult range = curl({"--http2", "--write-out", "%{http_code} %{http_version}\\n", "--range",
                                      "1000000-", "--output", tail, viaRelay(relay, "/pkg/one")});
    ASSERT_EQ(range.exitCode, 0) << range.err;
    EXPECT_EQ(range.out, "206 2\n");
    EXPECT_TRUE(readFile(whole) == one);
    EXPECT_TRUE(readFile(tail) == one.substr(1000000));

    const std::vector<NginxRequest> requests = nginx.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].protocol, "HTTP/2.0");
    EXPECT_EQ(requests[1].range, "bytes=1000000-");
    EXPECT_EQ(requests[1].status, 206);

    const ProgramResult missing =
        curl({"--write-out", "%{http_code}", "--output", "/dev/null", viaRelay(relay, "/pkg/none")});
    EXPECT_EQ(missing.out, "404");
}

// Two URLs in one command travel over one connection, with HTTP/2 and with
// HTTP/1.1 keep-alive alike; two commands need two.
TEST_F(NginxRelayTest, OneCurlCommandReusesItsConnectionAndTheRelayCountsConnections) {
    CuttingRelay relay("127.0.0.1", nginx.port());
    ASSERT_TRUE(relay.isRunning()) << relay.startError();
    for (const char* protocol : {"--http2", "--http1.1"}) {
        SCOPED_TRACE(protocol);
        const std::size_t before = relay.connections();
        const std::size_t logged = nginx.requests().size();
        const ProgramResult result = curl({protocol, "--output", downloads.file("a"), viaRelay(relay, "/pkg/one"),
                                           "--output", downloads.file("b"), viaRelay(relay, "/pkg/two")});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_TRUE(readFile(downloads.file("b")) == two);
        EXPECT_EQ(relay.connections() - before, 1u);
        const std::vector<NginxRequest> requests = nginx.requests();
        ASSERT_EQ(requests.size(), logged + 2);
        EXPECT_EQ(requests[logged].connection, requests[logged + 1].connection);
    }
    const std::size_t before = relay.connections();
    ASSERT_EQ(curl({"--output", "/dev/null", viaRelay(relay, "/pkg/one")}).exitCode, 0);
    ASSERT_EQ(curl({"--output", "/dev/null", viaRelay(relay, "/pkg/one")}).exitCode, 0);
    EXPECT_EQ(relay.connections() - before, 2u);
    EXPECT_GE(relay.bytesToClients(), 6 * kFileSize);
}

// A cut leaves the client exactly the bytes before it, happens once, and
// resumes cleanly with a range request.
TEST_F(NginxRelayTest, ACutConnectionGivesTheClientExactlyTheBytesBeforeTheCutOnce) {
    CuttingRelay relay("127.0.0.1", nginx.port());
    ASSERT_TRUE(relay.isRunning()) << relay.startError();
    struct Case {
        bool reset;
        int exitCode;  // curl: 18 a transfer closed early, 56 a failure receiving (reset)
    };
    for (const Case& c : {Case{false, 18}, Case{true, 56}}) {
        SCOPED_TRACE(c.reset ? "reset" : "closed");
        const std::uint64_t toClientsBefore = relay.bytesToClients();
        const std::size_t cutsBefore = relay.cuts();
        relay.cutConnectionAfter(1, 1000000, c.reset);
        const std::string part = downloads.file("part");
        const ProgramResult cut = curl({"--http1.1", "--output", part, viaRelay(relay, "/pkg/one")});
        EXPECT_EQ(cut.exitCode, c.exitCode) << cut.err;
        EXPECT_EQ(relay.cuts(), cutsBefore + 1);
        // The relay passed exactly 1000000 bytes of the TLS stream; the
        // client kept what it could decrypt of them.
        EXPECT_EQ(relay.bytesToClients() - toClientsBefore, 1000000u);
        const std::string got = readFile(part);
        // After a FIN the client reads everything sent before it; a reset
        // makes its kernel drop what the client had not read yet.
        if (!c.reset) {
            EXPECT_GT(got.size(), 900000u);
        }
        EXPECT_LT(got.size(), 1000000u);
        EXPECT_TRUE(got == one.substr(0, got.size()));

        const ProgramResult resumed =
            curl({"--http1.1", "--continue-at", "-", "--output", part, viaRelay(relay, "/pkg/one")});
        EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
        EXPECT_TRUE(readFile(part) == one);
        EXPECT_EQ(nginx.requests().back().range, "bytes=" + std::to_string(got.size()) + "-");
        EXPECT_EQ(relay.cuts(), cutsBefore + 1);
    }
}

// Counting over all connections: the first transfer passes, the second is
// cut where the total reaches the mark.
TEST_F(NginxRelayTest, ACutOverTheTotalFallsOnTheConnectionThatCarriesTheMark) {
    CuttingRelay relay("127.0.0.1", nginx.port());
    ASSERT_TRUE(relay.isRunning()) << relay.startError();
    relay.cutAfterTotal(kFileSize + kFileSize / 2);
    EXPECT_EQ(curl({"--output", "/dev/null", viaRelay(relay, "/pkg/one")}).exitCode, 0);
    EXPECT_NE(curl({"--http1.1", "--output", "/dev/null", viaRelay(relay, "/pkg/two")}).exitCode, 0);
    EXPECT_EQ(curl({"--output", "/dev/null", viaRelay(relay, "/pkg/two")}).exitCode, 0);
    EXPECT_EQ(relay.cuts(), 1u);
    EXPECT_EQ(relay.connections(), 3u);
}

TEST_F(NginxRelayTest, ARefusingRelayTurnsClientsAwayForItsTimeThenServesThemAgain) {
    CuttingRelay relay("127.0.0.1", nginx.port());
    ASSERT_TRUE(relay.isRunning()) << relay.startError();
    const double started = monotonicSeconds();
    relay.refuseFor(2.0);
    struct timespec settle = {0, 100000000L};
    nanosleep(&settle, nullptr);
    const ProgramResult refused = curl({"--output", "/dev/null", viaRelay(relay, "/pkg/one")});
    EXPECT_EQ(refused.exitCode, 7) << refused.err;  // could not connect
    EXPECT_EQ(relay.connections(), 0u);
    while (monotonicSeconds() < started + 2.5) nanosleep(&settle, nullptr);
    const ProgramResult served = curl({"--output", "/dev/null", viaRelay(relay, "/pkg/one")});
    EXPECT_EQ(served.exitCode, 0) << served.err;
    EXPECT_EQ(relay.connections(), 1u);
}

// With a one-way delay of 50 ms, the first byte of an answer needs at least
// three round trips: TCP, TLS 1.3 and the request.
TEST_F(NginxRelayTest, ADelayingRelayCostsEachRoundTrip) {
    CuttingRelay relay("127.0.0.1", nginx.port(), 0.05);
    ASSERT_TRUE(relay.isRunning()) << relay.startError();
    const ProgramResult result =
        curl({"--write-out", "%{time_starttransfer}", "--output", downloads.file("a"), viaRelay(relay, "/pkg/one")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_GE(std::atof(result.out.c_str()), 0.29);
    EXPECT_TRUE(readFile(downloads.file("a")) == one);
}

// A test process that dies without running destructors must not leave nginx
// behind.
TEST(NginxServerLifetime, NginxEndsWhenTheProcessThatStartedItDies) {
    TempDir root("vesk-test-nginx-root");
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(report[0]);
        auto* server = new NginxServer(root.path());  // never destroyed
        const pid_t serverPid = server->isRunning() ? server->pid() : -1;
        char folder[256] = {};
        server->workFolder().copy(folder, sizeof folder - 1);
        (void)!write(report[1], &serverPid, sizeof serverPid);
        (void)!write(report[1], folder, sizeof folder);
        _exit(0);
    }
    close(report[1]);
    pid_t serverPid = -1;
    char folder[256] = {};
    ASSERT_EQ(read(report[0], &serverPid, sizeof serverPid), static_cast<ssize_t>(sizeof serverPid));
    ASSERT_EQ(read(report[0], folder, sizeof folder), static_cast<ssize_t>(sizeof folder));
    close(report[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_GT(serverPid, 0);
    bool ended = false;
    for (int i = 0; i < 3000 && !(ended = processEnded(serverPid)); ++i) {
        struct timespec pause = {0, 10000000L};
        nanosleep(&pause, nullptr);
    }
    if (!ended) kill(serverPid, SIGKILL);
    removeTree(folder);
    EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace vesk::test
