// The workstation may load the hub on two tracks: two hubs in one process
// change the one drive one at a time, and a hub waiting for the drive closes
// at once. And a host need not ignore SIGPIPE: a connection reset while the
// worker talks to the server must not end the process.
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/hub/HubFixture.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestSigningKey.h"

namespace vesk::test {
namespace {

const std::string kWaiting = "Another Vesk Hub is changing the drive: waiting...";

class HubsInOneProcessTest : public HubTest {
protected:
    // Row 0 offered as version 1.0 in one piece; the first request of it is
    // answered slowly (stallSeconds), later ones at once.
    void offerRowZero(double stallSeconds) {
        acceptOnDrive();
        startServer();
        const PublishedPackage package =
            publishPackage("/pkg/r0", {{"plugin.json", "{\"version\": \"1.0\"}\n"}, {"Vesk Module.so", "module"}});
        publishManifest({pluginLine(knownPlugins[0].id, "1.0", folderOf(0), package)});
        ServerAnswer slow;
        slow.stallSeconds = stallSeconds;
        server->setSequence("/pkg/r0", {slow});
    }

    // Opens both hubs (row 0 is selected in both from the start) and waits
    // until both have read the terms record.
    void openBoth() {
        openHub();
        std::string error;
        ASSERT_TRUE(second.open(VESK_HUB_TESTING_LIBRARY, error)) << error;
        ASSERT_TRUE(waitText(kAccepted, "Licence agreement accepted"));
        ASSERT_TRUE(mpc::testhost::HostedPlugin::waitUntil(
            [&] { return second.parameterDisplay(kAccepted) == "Licence agreement accepted"; },
            std::chrono::seconds(30)));
        ASSERT_TRUE(waitStartUpCheck(1));  // both hubs' start-up checks
    }

    std::string secondInfo() {
        const std::string line2 = second.parameterDisplay(kInfo2);
        return line2.empty() ? second.parameterDisplay(kInfo) : second.parameterDisplay(kInfo) + " " + line2;
    }

    bool secondPassEnded(std::size_t mark, int seconds) {
        return mpc::testhost::HostedPlugin::waitUntil(
            [&] {
                for (const auto& automation : second.automationsSince(mark))
                    if (automation.index == kUninstall && automation.value == 0.0f) return true;
                return false;
            },
            std::chrono::seconds(seconds));
    }

    void TearDown() override {
        second.close();
        second.unload();
        HubTest::TearDown();
    }

    // The worker threads of the hubs in this process, by the name the hub gives them.
    static std::vector<pid_t> workerThreads() {
        std::vector<pid_t> threads;
        for (const std::string& task : folderNames("/proc/self/task"))
            if (readFile("/proc/self/task/" + task + "/comm") == "vesk-hub\n") threads.push_back(std::stoi(task));
        return threads;
    }

    mpc::testhost::HostedPlugin second;
};

TEST_F(HubsInOneProcessTest, TwoInstallsOfTheSamePluginRunOneAfterTheOther) {
    offerRowZero(2);
    openBoth();
    const std::size_t firstMark = host.automationCount();
    press(kAction);
    // The first hub holds the drive for as long as its download runs.
    ASSERT_TRUE(mpc::testhost::HostedPlugin::waitUntil([&] { return server->requestCount("/pkg/r0") == 1; },
                                                       std::chrono::seconds(30)));
    const std::size_t secondMark = second.automationCount();
    second.setParameter(kAction, 1.0f);
    EXPECT_TRUE(
        mpc::testhost::HostedPlugin::waitUntil([&] { return secondInfo() == kWaiting; }, std::chrono::seconds(30)))
        << "the second hub shows \"" << secondInfo() << "\"";

    ASSERT_TRUE(waitButtonsReset(firstMark, 120000));
    ASSERT_TRUE(secondPassEnded(secondMark, 120));
    const std::string installed = std::string(knownPlugins[0].displayName) + " installed.";
    EXPECT_TRUE(waitInfo(installed));
    EXPECT_EQ(secondInfo(), installed);
    EXPECT_EQ(readFile(pluginFolder(folderOf(0)) + "/plugin.json"), "{\"version\": \"1.0\"}\n");
    EXPECT_EQ(readFile(pluginFolder(folderOf(0)) + "/Vesk Module.so"), "module");
    EXPECT_TRUE(installLeftovers().empty());
    EXPECT_EQ(server->requestCount("/pkg/r0"), 2u);
    const std::vector<std::string> messages = logMessages();
    EXPECT_EQ(
        std::count(messages.begin(), messages.end(), std::string("installed ") + knownPlugins[0].displayName + " 1.0"),
        2);
}

TEST_F(HubsInOneProcessTest, AHubWaitingForTheDriveClosesAtOnce) {
    offerRowZero(3600);  // the first hub's download never ends by itself
    openBoth();
    press(kAction);
    ASSERT_TRUE(mpc::testhost::HostedPlugin::waitUntil([&] { return server->requestCount("/pkg/r0") == 1; },
                                                       std::chrono::seconds(30)));
    second.setParameter(kAction, 1.0f);
    ASSERT_TRUE(
        mpc::testhost::HostedPlugin::waitUntil([&] { return secondInfo() == kWaiting; }, std::chrono::seconds(30)));
    // Neither close may wait for the download, nor for long at all: a host
    // that scans its plug-ins closes each one on its own thread.
    const auto closeMilliseconds = [](mpc::testhost::HostedPlugin& hub) {
        const auto start = std::chrono::steady_clock::now();
        hub.close();
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    };
    EXPECT_LT(closeMilliseconds(second), 5000);
    EXPECT_FALSE(second.isOpen());
    EXPECT_LT(closeMilliseconds(host), 5000);
    EXPECT_EQ(server->requestCount("/pkg/r0"), 1u);
    EXPECT_FALSE(fileExists(pluginFolder(folderOf(0))));
    EXPECT_TRUE(installLeftovers().empty());
}

// The hub's own update leaves the hub's records where they are: a serial the
// other hub learns while the update runs stays, and the records' files are
// the very ones that were there before (never copied into a new folder, so
// nothing written meanwhile can be lost with an old one).
TEST_F(HubsInOneProcessTest, ASerialLearntDuringTheOtherHubsUpdateStays) {
    acceptOnDrive();
    const std::string key = processSigningKey().publicKeyHex();
    ASSERT_TRUE(writeFile(hubFolder + "/catalogue-trust.txt", "serial\t5\t" + key + "\n"));
    startServer();
    const PublishedPackage release = publishPackage("/pkg/hub-1.3.0", hubReleaseFiles());
    const std::vector<std::string> hub = hubLine("1.3.0", "Studio Vesk - VST - Vesk Hub", release);
    publishManifest({{"serial", "5"}, hub});
    // The package's answer waits halfway while this file exists.
    const std::string hold = work.file("hold-release");
    ASSERT_TRUE(writeFile(hold, ""));
    ServerAnswer held;
    held.stallFile = hold;
    server->setAnswer("/pkg/hub-1.3.0", held);
    openBoth();
    ASSERT_TRUE(waitText(kHub, "Update 1.3.0 available"));
    struct stat termsBefore {};
    ASSERT_EQ(::stat((hubFolder + "/licence-accepted.txt").c_str(), &termsBefore), 0);

    const std::size_t firstMark = host.automationCount();
    press(kUpdateHub);
    ASSERT_TRUE(mpc::testhost::HostedPlugin::waitUntil([&] { return server->requestCount("/pkg/hub-1.3.0") == 1; },
                                                       std::chrono::seconds(30)));
    // Meanwhile the other hub checks a newer catalogue and records its serial.
    publishManifest({{"serial", "7"}, hub});
    const std::size_t secondMark = second.automationCount();
    second.setParameter(kCheck, 1.0f);
    ASSERT_TRUE(secondPassEnded(secondMark, 60));
    ASSERT_EQ(readFile(hubFolder + "/catalogue-trust.txt"), "serial\t7\t" + key + "\n");
    struct stat trustBefore {};
    ASSERT_EQ(::stat((hubFolder + "/catalogue-trust.txt").c_str(), &trustBefore), 0);

    ASSERT_EQ(std::remove(hold.c_str()), 0);
    ASSERT_TRUE(waitButtonsReset(firstMark, 120000));
    EXPECT_EQ(text(kHub), "Updated: restart the MPC");
    EXPECT_EQ(readFile(hubFolder + "/plugin.json"), "{\"version\": \"1.3.0\"}\n");
    EXPECT_EQ(readFile(hubFolder + "/catalogue-trust.txt"), "serial\t7\t" + key + "\n");
    for (const auto& [name, before] :
         {std::pair{"catalogue-trust.txt", trustBefore}, std::pair{"licence-accepted.txt", termsBefore}}) {
        struct stat after {};
        ASSERT_EQ(::stat((hubFolder + "/" + name).c_str(), &after), 0) << name;
        EXPECT_EQ(after.st_ino, before.st_ino) << name << " was replaced";
    }
}

TEST_F(HubsInOneProcessTest, ABrokenConnectionNeverEndsAHostThatKeepsSigpipe) {
    acceptOnDrive();
    startServer();
    // Making the test certificates set SIGPIPE aside for the whole process;
    // this host, like many, leaves it at its default: the process ends.
    struct sigaction deflt {};
    deflt.sa_handler = SIG_DFL;
    ASSERT_EQ(sigaction(SIGPIPE, &deflt, nullptr), 0);
    const std::vector<std::uint8_t> bytes = packageOfSize(4 * 1048576, "1.0");
    const PublishedPackage package = publishBytes("/pkg/r0", bytes);
    publishManifest({pluginLine(knownPlugins[0].id, "1.0", folderOf(0), package)});
    // Half the body, a pause, then the connection is reset in the middle of
    // TLS. The tries after it are reset at once, and a thousand times shorter
    // pauses and budget end them soon: the download fails as before, without
    // waiting out two minutes (shortened) of tries.
    ServerAnswer reset;
    reset.cut = 1048576;
    reset.reset = true;
    ServerAnswer stalledReset = reset;
    stalledReset.stallSeconds = 1;
    server->setSequence("/pkg/r0", {stalledReset}, reset);
    setenv("VESK_TEST_RETRY_DIVISOR", "1000", 1);

    openHub();
    ASSERT_TRUE(waitText(kAccepted, "Licence agreement accepted"));
    ASSERT_TRUE(waitStartUpCheck());
    const std::vector<pid_t> workers = workerThreads();
    ASSERT_EQ(workers.size(), 1u);
    const std::size_t mark = host.automationCount();
    press(kAction);
    ASSERT_TRUE(mpc::testhost::HostedPlugin::waitUntil([&] { return server->requestCount("/pkg/r0") == 1; },
                                                       std::chrono::seconds(30)));
    // What a write on the reset connection does to the thread that makes it:
    // SIGPIPE, sent to that thread alone.
    ASSERT_EQ(syscall(SYS_tgkill, getpid(), workers[0], SIGPIPE), 0);
    ASSERT_TRUE(waitButtonsReset(mark, 120000));
    const std::string failed = std::string("Download of ") + knownPlugins[0].displayName + " failed: ";
    EXPECT_EQ(infoMessage().rfind(failed, 0), 0u) << infoMessage();
    EXPECT_TRUE(installLeftovers().empty());

    // The hub and its host go on.
    pressAndWait(kCheck);
    EXPECT_TRUE(waitText(kCheckInfo, "Catalogue checked and verified"));
    struct sigaction now {};
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

}  // namespace
}  // namespace vesk::test
