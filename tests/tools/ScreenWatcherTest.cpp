// The UI thread of vesk-host in this process: changes a plug-in notifies
// from its own thread reach the log without any command asking for them.
#include <gtest/gtest.h>

#include <cstdio>

#include "tools/host/Console.h"
#include "tools/host/HostSession.h"
#include "tools/testhost/HostedPlugin.h"
#include "tools/host/ScreenWatcher.h"
#include "tests/shell/TestPluginLayout.h"

namespace vesk::host {
namespace {

std::string contents(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    std::fseek(file, 0, SEEK_END);
    return text;
}

TEST(ScreenWatcher, ShowsWhatThePluginNotifiesFromItsOwnThread) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    HostSession session;
    std::string error;
    ASSERT_TRUE(session.open(MPC_TESTPLUGIN_PATH, AudioSettings{}, error)) << error;
    Console::Settings settings;
    settings.out = out;
    settings.err = out;
    Console console(settings);
    console.start({session.title()}, session.layout(), session.snapshot());
    ScreenWatcher watcher(session, console);
    watcher.start();

    // The test plug-in's worker answers the button by setting Detune (and
    // releasing the button), with audioMasterAutomate; nobody refreshes here.
    session.setNormalised(testplugin::kFire, 1.0f);
    const bool shown = mpc::testhost::HostedPlugin::waitUntil([&] {
        const std::string text = contents(out);
        return text.find("\nDetune: 7 st\n") != std::string::npos;
    });
    watcher.stop();
    session.close();
    EXPECT_TRUE(shown) << contents(out);
    std::fclose(out);
}

}  // namespace
}  // namespace vesk::host
