// The UI thread of vesk-host in this process: changes a plug-in notifies
// from its own thread reach the log without any command asking for them.
// The console writes to a file; the test reads that file through its own
// descriptor, never through the console's FILE (whose position the writer
// moves).
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "tests/shell/TestPluginLayout.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"
#include "tools/host/Console.h"
#include "tools/host/HostSession.h"
#include "tools/host/ScreenWatcher.h"
#include "tools/testhost/HostedPlugin.h"

namespace vesk::host {
namespace {

class ScreenWatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder_.path().empty());
        out_ = std::fopen(outputPath().c_str(), "w");
        ASSERT_NE(out_, nullptr);
        std::string error;
        ASSERT_TRUE(session_.open(MPC_TESTPLUGIN_PATH, AudioSettings{}, error)) << error;
        Console::Settings settings;
        settings.out = out_;
        settings.err = out_;
        console_ = std::make_unique<Console>(settings);
        console_->start({session_.title()}, session_.layout(), session_.snapshot());
    }
    void TearDown() override {
        watcher_.reset();
        session_.close();
        if (out_ != nullptr) std::fclose(out_);
    }

    std::string outputPath() const { return folder_.file("console.txt"); }
    // Everything the console has written so far.
    std::string output() const { return vesk::test::readFile(outputPath()); }
    bool showsDetune() const { return output().find("\nDetune: 7 st\n") != std::string::npos; }

    void startWatcher() {
        watcher_ = std::make_unique<ScreenWatcher>(session_, *console_);
        watcher_->start();
    }

    vesk::test::TempDir folder_{"vesk-screen-watcher"};
    std::FILE* out_ = nullptr;
    HostSession session_;
    std::unique_ptr<Console> console_;
    std::unique_ptr<ScreenWatcher> watcher_;
};

TEST_F(ScreenWatcherTest, ShowsWhatThePluginNotifiesFromItsOwnThread) {
    startWatcher();
    // The test plug-in's worker answers the button by setting Detune (and
    // releasing the button), with audioMasterAutomate; nobody refreshes here.
    session_.setNormalised(testplugin::kFire, 1.0f);
    const bool shown = mpc::testhost::HostedPlugin::waitUntil([&] { return showsDetune(); });
    EXPECT_TRUE(shown) << output();
}

TEST_F(ScreenWatcherTest, ShowsWhatWasNotifiedBeforeItsThreadRan) {
    // The notification comes after the screen was read and before the
    // watcher starts: it must not count as already shown.
    const std::size_t before = session_.automationCount();
    session_.setNormalised(testplugin::kFire, 1.0f);
    ASSERT_TRUE(mpc::testhost::HostedPlugin::waitUntil(
        [&] { return session_.display(testplugin::kDetune) == "7" && session_.automationCount() > before; }));
    // Starting shows it at once (not first when the thread's next full
    // refresh comes round).
    startWatcher();
    EXPECT_TRUE(showsDetune()) << output();
}

}  // namespace
}  // namespace vesk::host
