// A careless host against the real library: null pointers on every opcode,
// indexes outside the 44 parameters, non-numbers and huge values, floods of
// MIDI events, processing without buffers or with huge blocks, and closing
// while a download runs. Nothing may crash, every answer is the one the
// dispatcher's table gives, and the hub keeps working afterwards.
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "tests/hub/HubFixture.h"
#include "tests/support/HubVersion.h"
#include "tests/support/TestFiles.h"
#include "tools/testhost/AudioBuffers.h"
#include "tools/testhost/HostEventList.h"

namespace vesk::test {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr std::int32_t kIndexOpcodes[] = {
    vst2::effGetParamLabel,      vst2::effGetParamDisplay,     vst2::effGetParamName,
    vst2::effCanBeAutomated,     vst2::effString2Parameter,    vst2::effGetProgramNameIndexed,
    vst2::effGetInputProperties, vst2::effGetOutputProperties, vst2::effGetParameterProperties};

// The answer of the hub's dispatcher to an opcode with a null pointer argument.
std::intptr_t answerWithoutPointer(std::int32_t opcode, std::int32_t index, std::intptr_t value) {
    switch (opcode) {
        case vst2::effProcessEvents: return 1;
        case vst2::effGetProgramNameIndexed: return index == 0 ? 1 : 0;
        case vst2::effGetPlugCategory: return vst2::kPlugCategSynth;
        case vst2::effGetEffectName:
        case vst2::effGetVendorString:
        case vst2::effGetProductString: return 1;
        case vst2::effGetVendorVersion: return builtHubVstVersion();
        case vst2::effGetVstVersion: return 2400;
        case vst2::effSetProcessPrecision: return value == 0 ? 1 : 0;
        case vst2::effGetNumMidiInputChannels: return 16;
        default: return 0;  // effGetProgram too: the hub has one program, number 0
    }
}

using EventList = mpc::testhost::HostEventList;

class HostMisuseTest : public HubTest {
protected:
    // Opens the hub and waits until its start-up is over: the reminder of
    // the terms comes after the check that finds no server.
    // Opens the hub and waits until its start-up has ended: after the
    // reminder it still refreshes the states, whose texts alternate their
    // values, so the values must also stay still for a few idle passes.
    void openSettledHub() {
        openHub();
        ASSERT_TRUE(waitInfo("Back up your MPC drive, then touch I ACCEPT (step 1)."));
        std::vector<float> seen = values();
        const bool still = mpc::testhost::HostedPlugin::waitUntil([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            std::vector<float> now = values();
            const bool same = now == seen;
            seen = std::move(now);
            return same;
        });
        ASSERT_TRUE(still) << "the hub's values kept changing after its start-up";
    }

    std::vector<float> values() {
        std::vector<float> result;
        for (std::int32_t i = 0; i < kParameterCount; ++i) result.push_back(host.getParameter(i));
        return result;
    }

    // Every value a number in [0, 1] and every display text within 31 characters.
    void expectSaneSurface() {
        for (std::int32_t i = 0; i < kParameterCount; ++i) {
            const float value = host.getParameter(i);
            EXPECT_TRUE(value >= 0.0f && value <= 1.0f) << host.parameterName(i) << " holds " << value;
            EXPECT_LE(host.textRequest(vst2::effGetParamDisplay, i, 200).size(), 31u) << host.parameterName(i);
        }
    }

    static std::size_t soundingSamples(const mpc::testhost::AudioBuffers& buffers) {
        std::size_t count = 0;
        for (std::int32_t channel = 0; channel < buffers.channelCount(); ++channel)
            for (float sample : buffers.samples(channel)) count += sample != 0.0f ? 1 : 0;
        return count;
    }

    // A pass over stereo outputs filled with noise comes back silent.
    void expectSilentPass(std::int32_t frames) {
        mpc::testhost::AudioBuffers outputs(2, frames, 0.5f);
        host.processReplacing(nullptr, outputs.pointers(), frames);
        EXPECT_EQ(soundingSamples(outputs), 0u) << frames << " frames";
    }

    // The worker still serves commands: a check runs and the buttons come back.
    void expectWorkerServes() {
        const std::size_t mark = host.automationCount();
        press(kCheck);
        EXPECT_TRUE(waitButtonsReset(mark));
        EXPECT_TRUE(waitText(kCheckInfo, "Check failed: see the message b"));  // cut to 31 characters
    }
};

TEST_F(HostMisuseTest, NullPointersOnEveryOpcode) {
    openSettledHub();
    std::vector<std::int32_t> opcodes;
    for (std::int32_t opcode = 0; opcode <= 80; ++opcode)
        if (opcode != vst2::effClose) opcodes.push_back(opcode);
    for (std::int32_t opcode : {81, 99, 128, 255, 1000, 65535, INT_MAX, -1, INT_MIN}) opcodes.push_back(opcode);

    for (std::int32_t opcode : opcodes)
        EXPECT_EQ(host.dispatch(opcode, 0, 0, nullptr, 0.0f), answerWithoutPointer(opcode, 0, 0))
            << "opcode " << opcode;
    // Once more with every other argument out of shape as well.
    for (std::int32_t opcode : opcodes)
        EXPECT_EQ(host.dispatch(opcode, -1, INTPTR_MAX, nullptr, kNaN), answerWithoutPointer(opcode, -1, INTPTR_MAX))
            << "opcode " << opcode;
    for (std::int32_t opcode : opcodes)
        EXPECT_EQ(host.dispatch(opcode, INT_MAX, INTPTR_MIN, nullptr, -kInfinity),
                  answerWithoutPointer(opcode, INT_MAX, INTPTR_MIN))
            << "opcode " << opcode;

    // The sample rate and block size were set to nonsense above; the next
    // resume and pass prepare again and stay silent.
    host.dispatch(vst2::effSetSampleRate, 0, 0, nullptr, 44100.0f);
    host.dispatch(vst2::effSetBlockSize, 0, 512);
    host.dispatch(vst2::effMainsChanged, 0, 1);
    expectSilentPass(512);
    expectSaneSurface();
    EXPECT_EQ(text(kPlugin), knownPlugins[0].displayName);
    expectWorkerServes();

    host.close();  // effClose itself with a null pointer argument
    EXPECT_FALSE(host.isOpen());
}

TEST_F(HostMisuseTest, IndexesOutsideTheParametersChangeAndWriteNothing) {
    openSettledHub();
    const std::vector<float> before = values();
    const std::string logBefore = logText();
    for (std::int32_t index : {-1, static_cast<int>(kParameterCount), INT_MIN, INT_MAX, kParameterCount + 1000}) {
        for (std::int32_t opcode : kIndexOpcodes) {
            char buffer[256];
            std::memset(buffer, 0x5a, sizeof buffer);
            if (opcode == vst2::effString2Parameter) std::strcpy(buffer, "1");
            char expected[256];
            std::memcpy(expected, buffer, sizeof buffer);
            EXPECT_EQ(host.dispatch(opcode, index, 0, buffer), 0) << "opcode " << opcode << ", index " << index;
            EXPECT_EQ(std::memcmp(buffer, expected, sizeof buffer), 0) << "opcode " << opcode << ", index " << index;
        }
        host.setParameter(index, 1.0f);
        EXPECT_EQ(host.getParameter(index), 0.0f) << index;
    }
    EXPECT_EQ(values(), before);
    // No command was raised by any of it: give a stray pass the time to show.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(host.automationCount(kUninstall), 0u);  // every command pass ends by resetting it
    EXPECT_EQ(logText(), logBefore);
    expectWorkerServes();
}

TEST_F(HostMisuseTest, NonNumbersAndHugeValuesKeepEveryValueInRange) {
    openSettledHub();
    const std::vector<float> before = values();
    for (std::int32_t index = 0; index < kParameterCount; ++index) host.setParameter(index, kNaN);
    EXPECT_EQ(values(), before);  // a NaN is never stored

    for (float value : {kInfinity, -kInfinity, 1e30f, -1e30f, std::numeric_limits<float>::max(),
                        std::numeric_limits<float>::denorm_min(), -0.0f}) {
        host.setParameter(kPlugin, value);
        host.setParameter(kProgress, value);
        host.setParameter(kStep, value);
        host.setParameter(kInfo, value);
        expectSaneSurface();
    }
    host.setParameter(kPlugin, 1e30f);
    EXPECT_EQ(text(kPlugin), knownPlugins[knownPluginCount - 1].displayName);
    host.setParameter(kPlugin, -1e30f);
    EXPECT_EQ(text(kPlugin), knownPlugins[0].displayName);

    struct TextCase {
        std::int32_t index;
        const char* text;
        std::intptr_t answer;
        const char* display;  // the parameter's display afterwards; null: not looked at
    };
    const TextCase cases[] = {
        {kProgress, "nan", 0, "0.00"},
        {kProgress, "-nan", 0, "0.00"},
        {kProgress, "inf", 0, "0.00"},
        // A number is read, but the bar is the hub's: its value stands.
        {kProgress, "1e39", 1, "0.00"},  // beyond the float range
        {kProgress, "-1e39", 1, "0.00"},
        {kProgress, "1e999", 0, "0.00"},  // beyond the double range: no number
        {kProgress, "0.25", 1, "0.00"},
        {kInfo, "nan", 0, nullptr},
        {kInfo, "1e39", 1, nullptr},
        {kPlugin, "1e39", 0, nullptr},  // lists take value texts only
        {kPlugin, "99999999999999999999", 0, nullptr},
        {kPlugin, "nan", 0, nullptr},
        {kPlugin, knownPlugins[2].displayName, 1, knownPlugins[2].displayName},
        // The worker may move these two itself after a selection, so only the answers count.
        {kPluginList, "Open", 1, nullptr},
        {kPluginList, "open", 0, nullptr},
        {kStep, "Ready", 1, "Accept"},  // the guide's step is the hub's too
        {kStep, "", 0, nullptr},
    };
    for (const TextCase& c : cases) {
        std::string value = c.text;
        EXPECT_EQ(host.dispatch(vst2::effString2Parameter, c.index, 0, value.data()), c.answer)
            << host.parameterName(c.index) << " <- " << c.text;
        if (c.display != nullptr) {
            EXPECT_EQ(text(c.index), c.display) << host.parameterName(c.index) << " <- " << c.text;
        }
    }
    expectSaneSurface();
    expectSilentPass(256);
    expectWorkerServes();
}

TEST_F(HostMisuseTest, HundredThousandMidiEventsInOneListAndInMany) {
    openSettledHub();
    EventList flood;
    for (int i = 0; i < 100000; ++i) {
        if (i % 97 == 0) flood.addNull();
        flood.addMidi(i % 2000 - 500, static_cast<std::uint8_t>(0x80 + i % 128), static_cast<std::uint8_t>(i % 128),
                      100);
    }
    EXPECT_EQ(host.dispatch(vst2::effProcessEvents, 0, 0, flood.list()), 1);
    expectSilentPass(512);

    for (int list = 0; list < 1000; ++list) {
        EventList small;
        for (int i = 0; i < 100; ++i) small.addMidi(INT_MAX - i, 0x90, 60, 127);
        EXPECT_EQ(host.dispatch(vst2::effProcessEvents, 0, 0, small.list()), 1);
        if (list % 250 == 0) expectSilentPass(64);
    }
    expectSilentPass(1);
    EXPECT_EQ(host.hostCallCount(vst2::audioMasterProcessEvents), 0u);  // the hub sends no MIDI
    expectWorkerServes();
}

TEST_F(HostMisuseTest, ProcessingWithoutBuffersOrWithHugeBlocks) {
    openSettledHub();
    EventList late;
    late.addMidi(INT_MAX, 0x90, 60, 100);
    late.addMidi(-5, 0x80, 60, 0);
    EXPECT_EQ(host.dispatch(vst2::effProcessEvents, 0, 0, late.list()), 1);

    float* noChannels[2] = {nullptr, nullptr};
    for (std::int32_t frames : {512, INT_MAX, 1, 0, -1, INT_MIN}) {
        host.processReplacing(nullptr, nullptr, frames);
        host.processReplacing(nullptr, noChannels, frames);
        host.processReplacing(noChannels, noChannels, frames);
    }
    // One channel missing, the other one silent.
    mpc::testhost::AudioBuffers right(1, 4096, 0.5f);
    float* halfChannels[2] = {nullptr, right.channel(0)};
    host.processReplacing(nullptr, halfChannels, 4096);
    EXPECT_EQ(soundingSamples(right), 0u);

    // A block of a million frames in buffers that really hold them.
    expectSilentPass(1 << 20);
    // The host hands the same buffer as input and output: the output is still silent.
    mpc::testhost::AudioBuffers shared(2, 256, 0.75f);
    host.processReplacing(shared.pointers(), shared.pointers(), 256);
    EXPECT_EQ(soundingSamples(shared), 0u);

    expectSilentPass(64);
    expectSaneSurface();
    expectWorkerServes();
}

TEST_F(HostMisuseTest, ChunksCutAnywhereAreRefusedOrApplied) {
    openSettledHub();
    void* address = nullptr;
    const std::intptr_t size = host.dispatch(vst2::effGetChunk, 0, 0, &address);
    ASSERT_GT(size, 12);
    ASSERT_NE(address, nullptr);
    const std::vector<std::uint8_t> chunk(static_cast<std::uint8_t*>(address),
                                          static_cast<std::uint8_t*>(address) + size);
    for (std::intptr_t length = 0; length <= size; ++length) {
        // Each cut in a buffer of exactly that length, so a read past it shows.
        std::vector<std::uint8_t> cut(chunk.begin(), chunk.begin() + length);
        const std::intptr_t answer = host.dispatch(vst2::effSetChunk, 0, length, cut.empty() ? nullptr : cut.data());
        // Up to the last record a cut chunk is refused; after it (in the
        // extra length) it is whole as far as the parameters go.
        EXPECT_EQ(answer, length >= size - 4 ? 1 : 0) << "cut at " << length;
    }
    std::vector<std::uint8_t> whole = chunk;
    EXPECT_EQ(host.dispatch(vst2::effSetChunk, 0, -1, whole.data()), 0);
    EXPECT_EQ(host.dispatch(vst2::effSetChunk, 0, INTPTR_MIN, whole.data()), 0);
    expectSaneSurface();
    expectWorkerServes();
}

// Closing while the selected plug-in downloads from a server that has gone
// quiet: effClose stops the transfer instead of waiting for it, the install
// ends like any failed one (the old version stays, no leftover, a log line)
// and the host hears nothing more once the closing has begun.
class CloseDuringDownloadTest : public HostMisuseTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CloseDuringDownloadTest, CloseStopsTheRunningTransfer) {
    const bool chunked = GetParam();
    acceptOnDrive();
    installOnDrive(folderOf(0), "0.9");
    startServer();
    const std::vector<PackageFile> files = {{"plugin.json", "{\"version\": \"1.0\"}\n"}, {"Vesk Module.so", "module"}};
    const std::string path = chunked ? "/pkg/r0/" : "/pkg/r0";
    const PublishedPackage package =
        chunked ? publishChunkedPackage(path, buildPackage(files)) : publishPackage(path, files);
    publishManifest({pluginLine(knownPlugins[0].id, "1.0", folderOf(0), package)});
    // Far longer than any test waits: the install can only end by the stop.
    const std::string stalled = chunked ? path + "0" : path;
    ServerAnswer quiet;
    quiet.stallSeconds = 3600;
    server->setAnswer(stalled, quiet);

    openHub();
    ASSERT_TRUE(waitText(kAccepted, "Licence agreement accepted"));
    ASSERT_TRUE(waitStartUpCheck());
    ASSERT_TRUE(selectAndWait(0));
    press(kAction);
    // Once the server has the request, the worker waits inside the transfer.
    ASSERT_TRUE(mpc::testhost::HostedPlugin::waitUntil([&] { return server->requestCount(stalled) > 0; },
                                                       std::chrono::seconds(30)));
    const std::size_t callsBefore = host.hostCalls().size();
    host.close();

    EXPECT_FALSE(host.isOpen());
    EXPECT_EQ(host.hostCalls().size(), callsBefore) << "the hub called its host after effClose began";
    EXPECT_EQ(readFile(pluginFolder(folderOf(0)) + "/plugin.json"), "{\"version\": \"0.9\"}\n");
    EXPECT_TRUE(installLeftovers().empty());
    EXPECT_EQ(server->requestCount(stalled), 1u);
    const std::vector<std::string> messages = logMessages();
    ASSERT_FALSE(messages.empty());
    const std::string name = knownPlugins[0].displayName;
    EXPECT_EQ(messages.back(), chunked ? "download " + name + " part 0: 0 transfer stopped"
                                       : "download " + name + ": 0 transfer stopped");
}

INSTANTIATE_TEST_SUITE_P(OnePieceAndChunked, CloseDuringDownloadTest, ::testing::Bool());

}  // namespace
}  // namespace vesk::test
