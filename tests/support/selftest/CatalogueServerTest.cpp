// The loopback catalogue server the other tests rely on: what it serves, the
// faults it injects, its request log, and that it never outlives its test.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "catalogue/HttpClient.h"
#include "tests/support/CatalogueServer.h"
#include "tests/support/FetchInto.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"

namespace vesk::test {
namespace {

// Gives each test its own served folder and a client that uses the test CA. The server is a local
// of the test body, so it is gone before the folder it serves is removed.
class CatalogueServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(root.path().empty());
        ASSERT_TRUE(writeFile(root.file("a.txt"), "alpha\n"));
        ASSERT_TRUE(makeFolders(root.file("pkg")));
        ASSERT_TRUE(writeFile(root.file("pkg/keep"), "kept\n"));
        ASSERT_TRUE(writeFile(root.file("pkg/other"), "other\n"));
    }

    // Fetches one path and returns the HTTP status, or 0 when the transfer breaks. The text is
    // replaced on each call, and the body of an error status is kept too, so tests can compare it.
    long get(const CatalogueServer& server, const std::string& path, std::string& text, std::string& error) {
        std::vector<std::uint8_t> body;
        const long status = fetchInto(client, server.url(path), body, error, 60, 16 * 1024 * 1024);
        text.assign(body.begin(), body.end());
        return status;
    }

    TempDir root{"vesk-served"};
    HttpClient client{CatalogueServer::caBundlePath()};
};

TEST_F(CatalogueServerTest, ServesFilesAnswers404AndLogsEveryAnswer) {
    CatalogueServer server(root.path());
    ASSERT_TRUE(server.isRunning()) << server.startError();
    EXPECT_EQ(server.origin(), "https://localhost:" + std::to_string(server.port()));

    std::string text, error;
    EXPECT_EQ(get(server, "/a.txt", text, error), 200) << error;
    EXPECT_EQ(text, "alpha\n");
    EXPECT_EQ(get(server, "/missing", text, error), 404) << error;
    EXPECT_EQ(text, "Not found: /missing\n");

    const std::vector<ServerRequest> log = server.requests();
    // Stops the test here if the count is wrong, since the lines below index the log.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].path, "/a.txt");
    EXPECT_EQ(log[0].status, 200);
    EXPECT_EQ(log[0].userAgent, "VeskHub/1.0 (MPC)");
    EXPECT_EQ(log[1].path, "/missing");
    EXPECT_EQ(log[1].status, 404);

    server.clearRequests();
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(get(server, "/a.txt", text, error), 200);
    EXPECT_EQ(server.requestCount("/a.txt"), 1u);
}

TEST_F(CatalogueServerTest, StatusSequencesRunOutIntoTheFileAndRestartOnEveryChange) {
    CatalogueServer server(root.path());
    ASSERT_TRUE(server.isRunning()) << server.startError();
    std::string text, error;

    // The three statuses are used up one per request. The fourth request finds the sequence spent
    // and gets the file, as the last call of this block shows.
    server.setStatuses("/a.txt", {503, 404, 200});
    EXPECT_EQ(get(server, "/a.txt", text, error), 503);
    EXPECT_EQ(text, "503 Service Unavailable\n");
    EXPECT_EQ(get(server, "/a.txt", text, error), 404);
    EXPECT_EQ(get(server, "/a.txt", text, error), 200);
    EXPECT_EQ(text, "alpha\n");
    EXPECT_EQ(get(server, "/a.txt", text, error), 200);

    server.setStatuses("/other-path", {500});  // a change anywhere restarts the counting
    EXPECT_EQ(get(server, "/a.txt", text, error), 503);

    // After the restart the sequence had given only its 503, so the next answer would have been
    // 404; a 200 shows that the sequence itself is gone.
    server.clearFaults();
    EXPECT_EQ(get(server, "/a.txt", text, error), 200);
}

TEST_F(CatalogueServerTest, PatternsApplyToEveryMatchingPathButAnExactPathWins) {
    CatalogueServer server(root.path());
    ASSERT_TRUE(server.isRunning()) << server.startError();
    server.setAnswer("/pkg/*", ServerAnswer::withStatus(410));
    // A default answer injects nothing, so this path is served from its file although the pattern
    // covers it.
    server.setAnswer("/pkg/keep", ServerAnswer());
    std::string text, error;
    EXPECT_EQ(get(server, "/pkg/other", text, error), 410);
    EXPECT_EQ(get(server, "/pkg/keep", text, error), 200);
    EXPECT_EQ(text, "kept\n");
}

TEST_F(CatalogueServerTest, InlineBodiesReplaceTheFile) {
    CatalogueServer server(root.path());
    ASSERT_TRUE(server.isRunning()) << server.startError();
    // Status 0 leaves the usual 200 in place. The tab, quotes and backslash check that a body
    // reaches the client unchanged, whatever characters it holds.
    server.setSequence("/a.txt", {ServerAnswer::withBody(404, "gone\ttoday\n"), ServerAnswer::withBody(0, "\"q\"\\")});
    std::string text, error;
    EXPECT_EQ(get(server, "/a.txt", text, error), 404);
    EXPECT_EQ(text, "gone\ttoday\n");
    EXPECT_EQ(get(server, "/a.txt", text, error), 200);
    EXPECT_EQ(text, "\"q\"\\");
}

TEST_F(CatalogueServerTest, ShortAndLongAnswersAreWellFormedWhileACutOneBreaksTheTransfer) {
    CatalogueServer server(root.path());
    ASSERT_TRUE(server.isRunning()) << server.startError();
    // The file is the 6 bytes of alpha and LF. Shortening by 2 leaves alph, extending by 3 adds
    // ###, and both arrive with status 200; cutting 2 gives the client status 0 and an error.
    ServerAnswer shorter, longer, cut;
    shorter.shorten = 2;
    longer.extend = 3;
    cut.cut = 2;
    server.setSequence("/a.txt", {shorter, longer, cut});
    std::string text, error;
    EXPECT_EQ(get(server, "/a.txt", text, error), 200);
    EXPECT_EQ(text, "alph");
    EXPECT_EQ(get(server, "/a.txt", text, error), 200);
    EXPECT_EQ(text, "alpha\n###");
    EXPECT_EQ(get(server, "/a.txt", text, error), 0);
    EXPECT_FALSE(error.empty());
    // Three fetches make three log entries, so the broken transfer was logged and was not tried
    // again.
    EXPECT_EQ(server.requestCount("/a.txt"), 3u);
}

TEST_F(CatalogueServerTest, SlowAnswersStillArriveWhole) {
    std::string big;
    // Counting upwards makes each stretch of the body different, so a piece lost, repeated or out
    // of order would show in the comparison.
    for (int i = 0; big.size() < 300000; ++i) big += std::to_string(i) + ",";
    ASSERT_TRUE(writeFile(root.file("big"), big));
    CatalogueServer server(root.path());
    ASSERT_TRUE(server.isRunning()) << server.startError();
    ServerAnswer slow;
    slow.delaySeconds = 0.2;
    slow.stallSeconds = 0.2;
    server.setAnswer("/big", slow);
    std::string text, error;
    EXPECT_EQ(get(server, "/big", text, error), 200) << error;
    EXPECT_EQ(text, big);
}

// An answer stalled on a file: logged at once, held midway while the file
// exists, and whole once it is gone.
TEST_F(CatalogueServerTest, AnAnswerStalledOnAFileGoesOnWhenTheFileGoes) {
    std::string big;
    for (int i = 0; big.size() < 300000; ++i) big += std::to_string(i) + ",";
    ASSERT_TRUE(writeFile(root.file("big"), big));
    // The hold file lies outside the served folder. Its folder is declared before the server, so
    // it is removed only after the server has stopped.
    TempDir work("vesk-stall");
    const std::string holdFile = work.file("hold");
    ASSERT_TRUE(writeFile(holdFile, ""));
    CatalogueServer server(root.path());
    ASSERT_TRUE(server.isRunning()) << server.startError();
    ServerAnswer held;
    held.stallFile = holdFile;
    server.setAnswer("/big", held);
    // Only this flag is read while the thread runs, so only it is atomic; text, error and status
    // are read after the join.
    std::atomic<bool> done{false};
    std::string text, error;
    long status = 0;
    std::thread fetching([&] {
        status = get(server, "/big", text, error);
        done = true;
    });
    // Waits up to 6000 times 10 ms, a minute, for the request to show in the log, which proves
    // that the server has it before the hold is tested.
    for (int i = 0; i < 6000 && server.requestCount("/big") == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Checks from here to the join must not return early: destroying a thread that is still
    // joinable ends the whole process.
    EXPECT_EQ(server.requestCount("/big"), 1u);
    // Gives an answer that ignores the hold file time to finish and set the flag.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(done.load()) << "the answer went on while the file was there";
    // Must come before the join, because the fetch waits for this file to go.
    EXPECT_EQ(::unlink(holdFile.c_str()), 0);
    fetching.join();
    EXPECT_EQ(status, 200) << error;
    EXPECT_EQ(text, big);
}

TEST_F(CatalogueServerTest, RedirectsGoWhereTheyAreToldAndAreLogged) {
    CatalogueServer server(root.path());
    ASSERT_TRUE(server.isRunning()) << server.startError();
    // Two kinds of redirect: one names its target, the other sends the client through 2 hops on
    // the same path before the file is served.
    ServerAnswer moved;
    moved.location = "/pkg/keep";
    server.setAnswer("/old", moved);
    ServerAnswer chain;
    chain.redirects = 2;
    server.setAnswer("/a.txt", chain);
    std::string text, error;
    EXPECT_EQ(get(server, "/old", text, error), 200) << error;
    EXPECT_EQ(text, "kept\n");
    EXPECT_EQ(get(server, "/a.txt", text, error), 200) << error;
    EXPECT_EQ(text, "alpha\n");

    const std::vector<ServerRequest> log = server.requests();
    // The client follows redirects by itself, so two fetches leave five log entries: two for the
    // named target and three for the chain of 2.
    std::vector<std::string> seen;
    for (const ServerRequest& request : log) seen.push_back(request.path + " " + std::to_string(request.status));
    EXPECT_EQ(seen, (std::vector<std::string>{"/old 302", "/pkg/keep 200", "/a.txt 302", "/a.txt?vesk-hop=1/2 302",
                                              "/a.txt?vesk-hop=2/2 200"}));
}

// Signal 0 sends nothing and only asks whether the process exists. One that has ended but was not
// waited for still exists, so true means it was reaped as well.
bool processGone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

TEST_F(CatalogueServerTest, StoppingEndsTheServerProcess) {
    // Kept outside the block, since the server object can no longer be asked once the block has
    // ended it.
    pid_t pid = -1;
    {
        CatalogueServer server(root.path());
        ASSERT_TRUE(server.isRunning()) << server.startError();
        pid = server.pid();
        // Shows that the process was there at first; without this the last check could pass for a
        // pid that never ran.
        ASSERT_FALSE(processGone(pid));
    }
    // Asked right after the destructor with no waiting, so the destructor must have ended and
    // reaped the process before it returns.
    EXPECT_TRUE(processGone(pid));
}

// A test process that dies without running destructors must not leave its
// server behind: the server notices that its parent is gone.
TEST_F(CatalogueServerTest, TheServerEndsWhenTheProcessThatStartedItDies) {
    // Carries the server's pid and work folder from the child to this process, which needs both
    // for checking and cleaning up.
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(report[0]);
        // On the heap, so leaving the block does not run its destructor, which would stop the
        // server in the ordinary way.
        auto* server = new CatalogueServer(root.path());  // never destroyed
        const pid_t serverPid = server->isRunning() ? server->pid() : -1;
        char folder[256] = {};
        // Copies at most 255 characters into a zeroed array of 256, so a terminating zero remains.
        // The whole array is sent, so the reader knows the length beforehand.
        server->workFolder().copy(folder, sizeof folder - 1);
        (void)!write(report[1], &serverPid, sizeof serverPid);
        (void)!write(report[1], folder, sizeof folder);
        // Skips destructors and exit handlers; otherwise the child could remove the fixture's
        // folder, which the parent still owns.
        _exit(0);
    }
    // While this process held the writing end open, its read would wait for ever if the child died
    // before writing.
    close(report[1]);
    pid_t serverPid = -1;
    char folder[256] = {};
    ASSERT_EQ(read(report[0], &serverPid, sizeof serverPid), static_cast<ssize_t>(sizeof serverPid));
    ASSERT_EQ(read(report[0], folder, sizeof folder), static_cast<ssize_t>(sizeof folder));
    close(report[0]);
    int status = 0;
    // Reaps the child, so from here on the process that started the server is truly gone.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Also guards the kill below: the child reports -1 when its server did not start, and kill
    // with -1 signals every process it may reach.
    ASSERT_GT(serverPid, 0);

    // The server exits by itself; give it up to a minute, then clean up and fail.
    bool ended = false;
    // The server is a grandchild, which waitpid cannot wait for here, so its end is polled for.
    // The state is asked before each pause, so a server that is already gone costs no wait.
    for (int i = 0; i < 6000 && !(ended = processEnded(serverPid)); ++i) {
        struct timespec pause = {0, 10000000L};
        nanosleep(&pause, nullptr);
    }
    if (!ended) kill(serverPid, SIGKILL);
    // The child ran no destructors, so its work folder may still be there. The cleanup stands
    // before the final check and happens whatever the result.
    removeTree(folder);
    EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace vesk::test
