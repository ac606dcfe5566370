// What process() sends (sendMidi): at most one buffer a pass, handed to the
// host after the pass, and a fresh buffer for the next one.
#include <gtest/gtest.h>

#include <vector>

#include "shell/Plugin.h"
#include "shell/PluginRuntime.h"

namespace {

// Sends toSend note-ons from every pass and counts those taken.
class SendingPlugin : public mpc::Plugin {
public:
    static mpc::PluginIdentity sender(bool sendsMidi) {
        mpc::PluginIdentity identity;
        identity.sendsMidi = sendsMidi;
        identity.readsHostTime = false;
        return identity;
    }
    explicit SendingPlugin(bool sendsMidi) : mpc::Plugin(sender(sendsMidi)) {}

    void process(const mpc::ProcessContext&) override {
        taken = 0;
        for (int i = 0; i < toSend; ++i) {
            mpc::MidiMessage message;
            message.deltaFrames = i % 64;
            message.data[0] = 0x90;
            message.data[1] = static_cast<std::uint8_t>(i % 128);
            message.length = 3;
            if (sendMidi(message)) ++taken;
        }
    }

    int toSend = 0;
    int taken = 0;
};

// The lists the host was handed, by their length and first note.
struct SentList {
    std::int32_t count;
    int firstNote;
};
std::vector<SentList> sentLists;

std::intptr_t collectingHost(vst2::AEffect*, std::int32_t opcode, std::int32_t, std::intptr_t, void* ptr, float) {
    if (opcode != vst2::audioMasterProcessEvents) return 0;
    const auto* list = static_cast<const mpc::PluginRuntime::OutgoingEvents*>(ptr);
    const auto* first = reinterpret_cast<const vst2::VstMidiEvent*>(list->events[0]);
    sentLists.push_back({list->numEvents, first->midiData[1]});
    return 1;
}

TEST(SendMidiTest, APassTakesOneBufferAndTheNextStartsEmpty) {
    sentLists.clear();
    vst2::AEffect record{};
    SendingPlugin plugin(true);
    mpc::runtime(plugin).linkHost(&record, &collectingHost);

    plugin.toSend = mpc::kMidiBufferSize + 5;
    mpc::runtime(plugin).processPass(nullptr, nullptr, 64);
    EXPECT_EQ(plugin.taken, mpc::kMidiBufferSize);
    plugin.toSend = 3;
    mpc::runtime(plugin).processPass(nullptr, nullptr, 64);
    EXPECT_EQ(plugin.taken, 3);  // the host's list of the last pass is no longer in the way

    ASSERT_EQ(sentLists.size(), 2u);
    EXPECT_EQ(sentLists[0].count, mpc::kMidiBufferSize);
    EXPECT_EQ(sentLists[0].firstNote, 0);
    EXPECT_EQ(sentLists[1].count, 3);
    EXPECT_EQ(sentLists[1].firstNote, 0);
}

TEST(SendMidiTest, NothingReachesTheHostWithoutALinkOrWithoutMidiOutput) {
    sentLists.clear();
    vst2::AEffect record{};
    SendingPlugin silent(false);
    mpc::runtime(silent).linkHost(&record, &collectingHost);
    SendingPlugin unlinked(true);
    for (SendingPlugin* plugin : {&silent, &unlinked}) {
        plugin->toSend = mpc::kMidiBufferSize;
        mpc::runtime(*plugin).processPass(nullptr, nullptr, 64);
        EXPECT_EQ(plugin->taken, mpc::kMidiBufferSize);
        // What was left unsent is dropped by the next pass, never carried into it.
        plugin->toSend = 2;
        mpc::runtime(*plugin).processPass(nullptr, nullptr, 64);
        EXPECT_EQ(plugin->taken, 2);
    }
    mpc::runtime(unlinked).linkHost(&record, &collectingHost);
    unlinked.toSend = 1;
    mpc::runtime(unlinked).processPass(nullptr, nullptr, 64);
    ASSERT_EQ(sentLists.size(), 1u);
    EXPECT_EQ(sentLists[0].count, 1);
}

}  // namespace
