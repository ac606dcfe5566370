// The hub through a host's life: made and closed by a scanner that never
// turns it on, turned on by a resume or by the first processing pass, closed
// while its check waits for a name server that never answers, and left open
// by a host that exits.
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/hub/HubFixture.h"
#include "tests/support/RunProgram.h"
#include "tests/support/SilentNameServer.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TreeSnapshot.h"
#include "tools/testhost/AudioBuffers.h"

namespace vesk::test {
namespace {

using Clock = std::chrono::steady_clock;

long long millisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class HostLifecycleTest : public HubTest {
protected:
    // A catalogue a start-up check takes at once, and the terms accepted.
    void serveCatalogue() {
        acceptOnDrive();
        startServer();
        publishManifest({});
    }

    // The start-up check waits for a name server that never answers: effClose
    // still returns within half a second, on the host's thread. With ownLookup
    // the hub looks the name up itself, as on a libcurl without quick exit.
    void closeDuringSilentLookup(bool ownLookup) {
        acceptOnDrive();
        setenv("VESK_TEST_SERVER_ORIGIN", "https://catalogue.vesk.test", 1);
        if (ownLookup) setenv("VESK_TEST_OWN_NAME_LOOKUP", "1", 1);
        std::string error;
        const bool ran = runWithSilentNameServer(
            work.file("resolv.conf"),
            [&](int silent) {
                openHub();
                ASSERT_TRUE(waitForQuery(silent, std::chrono::seconds(30))) << "the hub never asked the name server";
                // The worker is in the lookup now; give libcurl time to settle into its wait.
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                EXPECT_EQ(infoMessage().rfind("Checking", 0), 0u) << infoMessage();
                EXPECT_EQ(threadNamed("vesk-lookup"), ownLookup) << "who looks the name up";
                const Clock::time_point closing = Clock::now();
                host.close();
                EXPECT_LT(millisecondsSince(closing), 500) << "effClose during a name lookup";
            },
            error);
        ASSERT_TRUE(ran) << error;
    }
};

// A scanner makes an instance, reads what it describes and closes it, never
// turning it on: the drive stays as it was, the server hears of no
// connection, and the close is quick. The same instance of a host that does
// turn it on does all of that at once.
TEST_F(HostLifecycleTest, AScanLeavesNoTraceAndClosesAtOnce) {
    serveCatalogue();
    const TreeSnapshot before = snapshotTree(driveRoot);
    openHub(false);
    EXPECT_EQ(text(kInfo), "Starting...");
    EXPECT_EQ(host.parameterName(kCheck), "Check");
    void* chunk = nullptr;
    EXPECT_GT(host.dispatch(vst2::effGetChunk, 0, 0, &chunk), 0);
    // Nothing would come of waiting longer: the worker only ever waits for the host now.
    std::this_thread::sleep_for(std::chrono::milliseconds(runsSlowed() ? 1500 : 300));
    EXPECT_EQ(text(kInfo), "Starting...");
    const Clock::time_point closing = Clock::now();
    host.close();
    EXPECT_LT(millisecondsSince(closing), 100) << "effClose of an instance never turned on";
    EXPECT_EQ(treeDifference(snapshotTree(driveRoot), before), "");
    EXPECT_EQ(server->connectionCount(), 0u);

    mpc::testhost::HostedPlugin used;
    std::string error;
    ASSERT_TRUE(used.open(VESK_HUB_TESTING_LIBRARY, error)) << error;
    EXPECT_TRUE(waitStartUpCheck());
    EXPECT_TRUE(logHas(catalogueTaken("2026-12-01"))) << logText();
    EXPECT_GT(server->connectionCount(), 0u);
}

// Either way of turning the hub on starts it: its first resume, or a first
// processing pass without a resume before it.
TEST_F(HostLifecycleTest, TheFirstResumeOrProcessingPassStartsTheHub) {
    serveCatalogue();
    openHub(false);
    mpc::testhost::HostedPlugin processedOnly;
    mpc::testhost::OpenOptions off;
    off.turnOn = false;
    std::string error;
    ASSERT_TRUE(processedOnly.open(VESK_HUB_TESTING_LIBRARY, off, error)) << error;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(checkOutcomeLines(), 0u) << logText();

    host.dispatch(vst2::effMainsChanged, 0, 1);
    EXPECT_TRUE(waitStartUpCheck(0));
    EXPECT_EQ(processedOnly.parameterDisplay(kInfo), "Starting...");

    mpc::testhost::AudioBuffers outputs(2, 64, 1.0f);
    processedOnly.processReplacing(nullptr, outputs.pointers(), 64);
    EXPECT_TRUE(waitStartUpCheck(1));
    EXPECT_EQ(outputs.samples(0), std::vector<float>(64, 0.0f));
    processedOnly.close();
}

TEST_F(HostLifecycleTest, CloseWhileTheCheckWaitsForANameLookupIsQuick) { closeDuringSilentLookup(false); }

TEST_F(HostLifecycleTest, CloseWhileTheHubsOwnNameLookupWaitsIsQuick) { closeDuringSilentLookup(true); }

// Through the hub's own name lookup a check is as ever: the server's name
// (localhost) looked up, the certificate checked against it, the catalogue taken.
TEST_F(HostLifecycleTest, TheCheckTakesTheCatalogueThroughTheHubsOwnNameLookup) {
    setenv("VESK_TEST_OWN_NAME_LOOKUP", "1", 1);
    serveCatalogue();
    openHub();
    EXPECT_TRUE(waitStartUpCheck());
    EXPECT_TRUE(logHas(catalogueTaken("2026-12-01"))) << logText();
}

// How an exiting host treats the hub before it exits.
enum class ExitingHost : char {
    resumes = '0',        // turns it on with a resume
    probesTwice = '1',    // makes and closes an instance first, as a scanner that probes twice
    onlyProcesses = '2',  // turns it on by a processing pass, never resuming it
};

// One exiting host, the test program run again by the test: it loads the hub from the
// given folder, turns it on, waits delayMicroseconds (or, with a negative
// delay, until the start-up check has shown its outcome) and leaves through
// exit() with the instance open.
[[noreturn]] void exitingHostMain(const std::string& folder, long delayMicroseconds, ExitingHost kind) {
    setenv("MPC_PLUGIN_FOLDER", folder.c_str(), 1);
    mpc::testhost::HostedPlugin plugin;
    mpc::testhost::OpenOptions options;
    options.recordHostCalls = false;
    std::string error;
    if (kind == ExitingHost::probesTwice) {
        if (!plugin.open(VESK_HUB_TESTING_LIBRARY, options, error)) _exit(3);
        plugin.close();
    }
    options.turnOn = kind != ExitingHost::onlyProcesses;
    if (!plugin.open(VESK_HUB_TESTING_LIBRARY, options, error)) _exit(3);
    if (kind == ExitingHost::onlyProcesses) {
        mpc::testhost::AudioBuffers outputs(2, 64, 1.0f);
        plugin.processReplacing(nullptr, outputs.pointers(), 64);
    }
    if (delayMicroseconds < 0) {
        const bool started = mpc::testhost::HostedPlugin::waitUntil(
            [&] {
                const std::string info = plugin.parameterDisplay(kInfo);
                return !info.empty() && info.rfind("Starting", 0) != 0 && info.rfind("Checking", 0) != 0;
            },
            std::chrono::seconds(60));
        if (!started) _exit(4);
    } else {
        timespec delay{delayMicroseconds / 1000000, (delayMicroseconds % 1000000) * 1000};
        while (nanosleep(&delay, &delay) != 0) {
        }
    }
    std::exit(0);
}

// The test program, run with this variable set ("folder|delay|kind"),
// is an exiting host and nothing else: a fresh process, as a host's, whose
// sanitizer options leave out the reports of what such a host never closes.
constexpr const char* kExitingHostVariable = "VESK_TEST_EXITING_HOST";
[[maybe_unused]] const bool exitingHostRun = [] {
    const char* what = std::getenv(kExitingHostVariable);
    if (what == nullptr) return false;
    const std::string request = what;
    const std::size_t first = request.find('|');
    const std::size_t second = request.rfind('|');
    if (first == std::string::npos || second == first) _exit(2);
    exitingHostMain(request.substr(0, first), std::atol(request.c_str() + first + 1),
                    static_cast<ExitingHost>(request[second + 1]));
}();

std::vector<std::string> logLinesIn(const std::string& folder) {
    std::vector<std::string> lines;
    const std::string log = readFile(folder + "/hub_log.txt");
    std::size_t start = 0;
    while (start < log.size()) {
        std::size_t end = log.find('\n', start);
        if (end == std::string::npos) end = log.size();
        const std::string line = log.substr(start, end - start);
        lines.push_back(line.size() >= 21 ? line.substr(21) : line);  // the time stamp left out
        start = end + 1;
    }
    return lines;
}

// A host that exits with the hub open, at any moment of its start-up and
// check (the TLS handshake included), whether it resumed the hub or only ran
// a processing pass (then the worker binds libcurl): the process never
// crashes, and the log holds only lines a complete start-up writes.
TEST_F(HostLifecycleTest, AHostThatExitsWithTheHubOpenNeverCrashes) {
    serveCatalogue();
    const std::string licence = readFile(hubFolder + "/licence-accepted.txt");
    int runNumber = 0;
    // A hub folder of its own for each run, so that each run's log is its own.
    auto freshFolder = [&] {
        const std::string folder =
            work.file("run" + std::to_string(runNumber++)) + "/VST2 Plugins/Studio Vesk - VST - Vesk Hub";
        EXPECT_TRUE(makeFolders(folder));
        EXPECT_TRUE(writeFile(folder + "/plugin.json", "{\"name\": \"Vesk Hub\", \"version\": \"1.2.2\"}\n"));
        EXPECT_TRUE(writeFile(folder + "/licence-accepted.txt", licence));
        return folder;
    };
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const std::vector<std::string> prefix = targetProgramPrefix();
    std::vector<std::string> command = prefix;
    command.push_back(self);
    auto optionsWith = [](const char* variable, const char* extra) {
        const char* now = std::getenv(variable);
        return std::string(variable) + "=" + (now != nullptr ? std::string(now) + ":" : "") + extra;
    };
    // An exit with threads not joined and memory not freed is what is tested.
    const std::string asan = optionsWith("ASAN_OPTIONS", "detect_leaks=0");
    const std::string tsan = optionsWith("TSAN_OPTIONS", "report_thread_leaks=0");
    auto spawn = [&](const std::string& folder, long delay, ExitingHost kind) {
        const std::string run = std::string(kExitingHostVariable) + "=" + folder + "|" + std::to_string(delay) + "|" +
                                static_cast<char>(kind);
        const pid_t child = fork();
        if (child == 0) {
            putenv(const_cast<char*>(run.c_str()));
            putenv(const_cast<char*>(asan.c_str()));
            putenv(const_cast<char*>(tsan.c_str()));
            std::vector<char*> argv;
            for (const std::string& part : command) argv.push_back(const_cast<char*>(part.c_str()));
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        return child;
    };
    auto ending = [](pid_t child) {
        int status = 0;
        if (waitpid(child, &status, 0) != child) return std::string("lost");
        if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
        if (WEXITSTATUS(status) != 0) return "exit " + std::to_string(WEXITSTATUS(status));
        return std::string();
    };

    // What a whole start-up writes: every line of a run that exits later may only be one of these.
    const std::string reference = freshFolder();
    const Clock::time_point referenceStart = Clock::now();
    const pid_t first = spawn(reference, -1, ExitingHost::resumes);
    ASSERT_GT(first, 0);
    ASSERT_EQ(ending(first), "");
    const long wholeRun =
        static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - referenceStart).count());
    const std::vector<std::string> referenceLines = logLinesIn(reference);
    const std::set<std::string> wholeStartUp(referenceLines.begin(), referenceLines.end());
    ASSERT_EQ(wholeStartUp.count(catalogueTaken("2026-12-01")), 1u) << readFile(reference + "/hub_log.txt");

    // Exits spread in 200 steps over the time a whole run took (loading the
    // program and the hub, the start-up, the check).
    const int runs = runsSlowed() ? 150 : 1000;
    // With this many hosts at once on a machine of two cores, each one's run
    // takes up to that many times as long: the spread covers that too.
    const int together = 4;
    const long step = std::max(1L, wholeRun * together / 200);
    int crashes = 0, checked = 0, cutShort = 0;
    std::vector<std::string> failures;
    struct Running {
        pid_t pid;
        std::string folder;
        long delay;
        ExitingHost kind;
        std::string what() const {
            static const char* const kinds[] = {"resumed", "probed twice", "only processed"};
            return std::string(kinds[static_cast<int>(kind) - '0']) + ", delay " + std::to_string(delay) + " us";
        }
    };
    std::vector<Running> running;
    auto reap = [&](const Running& run) {
        const std::string how = ending(run.pid);
        if (!how.empty()) {
            ++crashes;
            if (failures.size() < 10) failures.push_back(run.what() + ": " + how);
        }
        const std::vector<std::string> lines = logLinesIn(run.folder);
        (std::find(lines.begin(), lines.end(), catalogueTaken("2026-12-01")) != lines.end() ? checked : cutShort)++;
        for (const std::string& line : lines)
            if (wholeStartUp.count(line) == 0 && failures.size() < 10)
                failures.push_back(run.what() + " logged \"" + line + "\"");
    };
    for (int i = 0; i < runs; ++i) {
        const long delay = (static_cast<long>(i) * 37 % 201) * step;
        const std::string folder = freshFolder();
        // Each kind of host in turn: the worker, not the host's thread,
        // binds libcurl and starts TLS for a host that only processes.
        const ExitingHost kind = static_cast<ExitingHost>('0' + i % 3);
        const pid_t child = spawn(folder, delay, kind);
        ASSERT_GT(child, 0);
        running.push_back({child, folder, delay, kind});
        if (static_cast<int>(running.size()) == together) {
            reap(running.front());
            running.erase(running.begin());
        }
    }
    for (const Running& run : running) reap(run);
    EXPECT_EQ(crashes, 0);
    for (const std::string& failure : failures) ADD_FAILURE() << failure;
    // The spread covers exits before the check ended and after.
    EXPECT_GT(checked, 0);
    EXPECT_GT(cutShort, 0);
    std::printf("%d runs: %d checked, %d cut short\n", runs, checked, cutShort);
}

}  // namespace
}  // namespace vesk::test
