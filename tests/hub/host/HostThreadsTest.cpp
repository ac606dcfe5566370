// The hub's threads against the host's: a host thread writing parameters and
// restoring saved state, another reading every display text and description,
// and the audio thread processing with MIDI input, all while the worker runs
// checks, installs and uninstalls against the loopback catalogue. A bounded
// number of rounds; run under ThreadSanitizer it shows any unguarded access.
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/hub/HubFixture.h"
#include "tests/support/TestFiles.h"
#include "tools/testhost/AudioBuffers.h"

namespace vesk::test {
namespace {

class HostThreadsTest : public HubTest {
protected:
    // Command passes ended so far: each one ends by resetting "uninstall",
    // and nothing else makes the hub report that parameter.
    std::size_t commandPasses() { return host.automationCount(kUninstall); }
};

TEST_F(HostThreadsTest, HostThreadsAndTheWorkerRunTogether) {
    acceptOnDrive();
    startServer();
    std::vector<std::vector<std::string>> lines;
    for (int row = 0; row < 3; ++row) {
        const std::string version = "1." + std::to_string(row);
        const PublishedPackage package = publishPackage(
            "/pkg/r" + std::to_string(row),
            {{"plugin.json", "{\"version\": \"" + version + "\"}\n"}, {"Vesk Module.so", std::string(4000, 'm')}});
        lines.push_back(pluginLine(knownPlugins[row].id, version, folderOf(row), package));
    }
    publishManifest(lines);
    installOnDrive(folderOf(1), "0.9");
    openHub();
    ASSERT_TRUE(waitText(kAccepted, "Licence agreement accepted"));
    ASSERT_TRUE(waitStartUpCheck());

    std::atomic<bool> done{false};
    std::atomic<int> badTexts{0};
    std::atomic<int> badValues{0};
    std::atomic<int> noisyPasses{0};

    // Reads what a host's display reads, as fast as it can.
    std::thread reader([&] {
        while (!done.load()) {
            for (std::int32_t i = 0; i < kParameterCount; ++i) {
                if (host.textRequest(vst2::effGetParamDisplay, i, 200).size() > 31) ++badTexts;
                if (host.parameterName(i).empty()) ++badTexts;
                const float value = host.getParameter(i);
                if (!(value >= 0.0f && value <= 1.0f)) ++badValues;
                vst2::VstParameterProperties properties{};
                host.dispatch(vst2::effGetParameterProperties, i, 0, &properties);
            }
        }
    });

    // The audio thread: MIDI in, a block out, silence expected.
    std::thread audio([&] {
        mpc::testhost::AudioBuffers outputs(2, 128);
        vst2::VstMidiEvent note{};
        note.type = vst2::kVstMidiType;
        note.byteSize = static_cast<std::int32_t>(sizeof note);
        note.midiData[0] = static_cast<char>(0x90);
        note.midiData[1] = 60;
        note.midiData[2] = 100;
        struct {
            std::int32_t numEvents;
            std::intptr_t reserved;
            vst2::VstMidiEvent* events[1];
        } list{1, 0, {&note}};
        while (!done.load()) {
            host.dispatch(vst2::effProcessEvents, 0, 0, &list);
            outputs.fill(0.5f);
            host.processReplacing(nullptr, outputs.pointers(), 128);
            for (std::int32_t channel = 0; channel < 2; ++channel)
                if (outputs.samples(channel)[127] != 0.0f) ++noisyPasses;
        }
    });

    // The host thread that writes: selections, list toggles, presses of every
    // command, saved state taken and given back, for a bounded number of rounds.
    const std::size_t passesBefore = commandPasses();
    const std::int32_t buttons[] = {kCheck, kAction, kUpdateAll, kUninstall, kUpdateHub, kAccept};
    std::vector<std::uint8_t> saved;
    for (int round = 0; round < 4000 && commandPasses() < passesBefore + 12; ++round) {
        host.setParameter(kPlugin, static_cast<float>(round % 3) / static_cast<float>(knownPluginCount - 1));
        host.setParameter(kPluginList, static_cast<float>(round % 2));
        std::string open = round % 2 == 0 ? "Open" : "Closed";
        host.dispatch(vst2::effString2Parameter, kPluginList, 0, open.data());
        if (round % 40 == 0) press(buttons[(round / 40) % 6]);
        if (round % 97 == 0) {
            void* address = nullptr;
            const std::intptr_t size = host.dispatch(vst2::effGetChunk, 0, 0, &address);
            saved.assign(static_cast<std::uint8_t*>(address), static_cast<std::uint8_t*>(address) + size);
        }
        if (round % 131 == 0 && !saved.empty())
            host.dispatch(vst2::effSetChunk, 0, static_cast<std::intptr_t>(saved.size()), saved.data());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    done.store(true);
    reader.join();
    audio.join();

    EXPECT_EQ(badTexts.load(), 0);
    EXPECT_EQ(badValues.load(), 0);
    EXPECT_EQ(noisyPasses.load(), 0);
    EXPECT_GT(commandPasses(), passesBefore);

    // Afterwards the hub is whole: a check runs to its end and says so.
    pressAndWait(kCheck);
    // A press that was still pending may have had its own pass first.
    pressAndWait(kCheck);
    EXPECT_EQ(text(kCheckInfo), "Catalogue checked and verified");
    host.close();
    EXPECT_TRUE(installLeftovers().empty());
}

}  // namespace
}  // namespace vesk::test
