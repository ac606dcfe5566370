#pragma once
// Fixture for the tests that load the test plug-in library through the test
// host, as a VST 2 host would.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "shell/Vst2.h"
#include "tests/shell/TestPluginLayout.h"
#include "tools/testhost/AudioBuffers.h"
#include "tools/testhost/HostedPlugin.h"

class TestPluginHost : public ::testing::Test {
protected:
    // Opens an instance of the test plug-in in the given mode, not yet turned
    // on: each test turns it on (resume or pass) as its case needs.
    void openPlugin(const char* mode = testplugin::kModeSynth) {
        setenv(testplugin::kModeVariable, mode, 1);
        std::string error;
        mpc::testhost::OpenOptions options;
        options.turnOn = false;
        ASSERT_TRUE(host.open(MPC_TESTPLUGIN_PATH, options, error)) << error;
    }

    // The host turns the plug-in on (a resume): from here on a button the
    // host writes is a press.
    void turnOn() { host.dispatch(vst2::effMainsChanged, 0, 1); }

    // Runs one pass with the probe switched on and answers output 0.
    std::vector<float> probePass(std::int32_t frames = 512) {
        host.setParameter(testplugin::kProbe, 1.0f);
        mpc::testhost::AudioBuffers inputs(host.effect()->numInputs, frames, 0.0f);
        mpc::testhost::AudioBuffers outputs(host.effect()->numOutputs, frames, 0.0f);
        host.processReplacing(inputs.pointers(), outputs.pointers(), frames);
        return outputs.samples(0);
    }

    // The test plug-in's record of parameterChanged calls.
    struct Changes {
        int count = -1;
        int lastIndex = -1;
        float lastPlain = 0.0f;
    };
    Changes changes() {
        Changes result;
        const std::string text = host.parameterDisplay(testplugin::kStatus);
        EXPECT_EQ(std::sscanf(text.c_str(), "%d %d %f", &result.count, &result.lastIndex, &result.lastPlain), 3)
            << text;
        return result;
    }

    mpc::testhost::HostedPlugin host;
};

// A host event list of any length, owning its events.
class EventList {
public:
    void addMidi(std::int32_t deltaFrames, std::uint8_t status, std::uint8_t data1 = 0, std::uint8_t data2 = 0) {
        vst2::VstMidiEvent event{};
        event.type = vst2::kVstMidiType;
        event.byteSize = static_cast<std::int32_t>(sizeof event);
        event.deltaFrames = deltaFrames;
        event.midiData[0] = static_cast<char>(status);
        event.midiData[1] = static_cast<char>(data1);
        event.midiData[2] = static_cast<char>(data2);
        events_.push_back(event);
        order_.push_back(static_cast<int>(events_.size()) - 1);
    }
    void addOther(std::int32_t type) {
        vst2::VstMidiEvent event{};
        event.type = type;
        event.byteSize = static_cast<std::int32_t>(sizeof event);
        event.midiData[0] = static_cast<char>(0x90);
        events_.push_back(event);
        order_.push_back(static_cast<int>(events_.size()) - 1);
    }
    void addNull() { order_.push_back(-1); }

    // The header and pointer array as the host hands them over.
    void* list() {
        const std::size_t pointerOffset = offsetof(vst2::VstEvents, events);
        storage_.assign(pointerOffset + order_.size() * sizeof(void*) + sizeof(void*), 0);
        const auto count = static_cast<std::int32_t>(order_.size());
        std::memcpy(storage_.data(), &count, sizeof count);
        for (std::size_t i = 0; i < order_.size(); ++i) {
            vst2::VstEvent* pointer =
                order_[i] < 0 ? nullptr
                              : reinterpret_cast<vst2::VstEvent*>(&events_[static_cast<std::size_t>(order_[i])]);
            std::memcpy(storage_.data() + pointerOffset + i * sizeof(void*), &pointer, sizeof pointer);
        }
        return storage_.data();
    }

private:
    std::vector<vst2::VstMidiEvent> events_;
    std::vector<int> order_;
    std::vector<unsigned char> storage_;
};
