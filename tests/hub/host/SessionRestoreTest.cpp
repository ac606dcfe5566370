// A host loading a session that was saved while buttons were pressed starts
// nothing: Ardour writes back its own saved value of every parameter, the
// pressed buttons among them, before it turns the hub on and hands over the
// chunk. A touch once the session is loaded runs as always.
#include "tests/hub/HubFixture.h"
#include "tools/testhost/AudioBuffers.h"

namespace vesk::test {
namespace {

class SessionRestoreTest : public HubTest {
protected:
    static constexpr int kRow = 7;
    static std::string packagePath() { return "/pkg/restore"; }

    // Opens the hub as a host that has not turned it on yet.
    void openHubOff() {
        mpc::testhost::OpenOptions options;
        options.turnOn = false;
        std::string error;
        ASSERT_TRUE(host.open(VESK_HUB_TESTING_LIBRARY, options, error)) << error;
        ASSERT_EQ(host.parameterCount(), kParameterCount);
    }

    std::vector<std::uint8_t> savedChunk() {
        void* address = nullptr;
        const std::intptr_t size = host.dispatch(vst2::effGetChunk, 0, 0, &address);
        if (address == nullptr || size <= 0) return {};
        const auto* bytes = static_cast<const std::uint8_t*>(address);
        return std::vector<std::uint8_t>(bytes, bytes + size);
    }

    std::size_t installLines() {
        std::size_t count = 0;
        for (const std::string& message : logMessages())
            if (message.rfind("installed ", 0) == 0) ++count;
        return count;
    }
};

TEST_F(SessionRestoreTest, SessionSavedDuringUpdateAllLoadsWithoutInstalling) {
    acceptOnDrive();
    startServer();
    publishManifest({pluginLine(knownPlugins[kRow].id, "1.0", folderOf(kRow),
                                publishBytes(packagePath(), packageOfSize(300, "1.0")))});
    openHubOff();
    std::vector<std::uint8_t> chunk = savedChunk();
    ASSERT_FALSE(chunk.empty());

    // Ardour's load: its saved values where they differ from the fresh hub's,
    // "Update All", "Check" and "Install" pressed, a text nudged, another row.
    host.dispatch(vst2::effOpen);
    host.dispatch(vst2::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    host.dispatch(vst2::effSetBlockSize, 0, 1024);
    host.setParameter(kInfo, 0.501f);
    host.setParameter(kPlugin, static_cast<float>(kRow) / 24.0f);
    for (std::int32_t button : {kAction, kCheck, kUpdateAll}) {
        host.setParameter(button, 1.0f);
        EXPECT_EQ(host.getParameter(button), 0.0f) << host.parameterName(button);
        EXPECT_EQ(text(button), "Idle") << host.parameterName(button);
    }
    host.dispatch(vst2::effMainsChanged, 0, 1);
    host.dispatch(vst2::effSetProgram, 0, 0);
    ASSERT_EQ(host.dispatch(vst2::effSetChunk, 0, static_cast<std::intptr_t>(chunk.size()), chunk.data()), 1);
    host.dispatch(vst2::effMainsChanged, 0, 1);
    mpc::testhost::AudioBuffers outputs(2, 1024, 1.0f);
    host.processReplacing(nullptr, outputs.pointers(), 1024);

    ASSERT_TRUE(waitStartUpCheck());
    // A touch of "Check" after the load: its command pass also serves any
    // command still pending from the load, so the state after it tells.
    const std::size_t checks = checkOutcomeLines();
    pressAndWait(kCheck);
    EXPECT_TRUE(waitStartUpCheck(checks));
    EXPECT_TRUE(packageRequests().empty());
    EXPECT_EQ(installLines(), 0u);
    EXPECT_EQ(text(kFirstState + kRow), "To install");
    EXPECT_TRUE(installLeftovers().empty());

    // The user's own "Update all" installs.
    pressAndWait(kUpdateAll);
    EXPECT_EQ(packageRequests(), std::vector<std::string>{packagePath()});
    EXPECT_EQ(installLines(), 1u);
    EXPECT_EQ(text(kFirstState + kRow), "Installed");
}

}  // namespace
}  // namespace vesk::test
