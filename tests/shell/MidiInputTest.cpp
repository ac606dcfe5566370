// MIDI from the host: collection, order inside the block, and the echo the
// test plug-in sends back through the host.
#include <array>
#include <iterator>

#include "tests/shell/TestPluginHost.h"

namespace {

using namespace testplugin;

// Sends MIDI event lists to the plug-in and checks what its next processing pass receives and what
// it echoes to the host. The events a pass received come back as floats in its probe output, which
// eventsOf turns into records again. Events from several lists gather until a pass consumes them
// or a resume drops them, so each test sends first and runs the pass afterwards. The echo is
// checked through the calls and events the host recorded.
class MidiTest : public TestPluginHost {
protected:
    struct Seen {
        std::int32_t deltaFrames;
        int status, data1, data2, length;
    };

    std::vector<Seen> eventsOf(const std::vector<float>& probe) {
        std::vector<Seen> result;
        const auto count = static_cast<std::int32_t>(probe[kProbeNumEvents]);
        for (std::int32_t i = 0; i < count; ++i) {
            const std::size_t at = static_cast<std::size_t>(kProbeEvents + i * kProbeEventFields);
            // The count may exceed what the probe has room for. Stopping when the fifth field
            // would lie past the end gives a shorter list, which the size checks in the tests then
            // notice.
            if (at + 4 >= probe.size()) break;
            result.push_back({static_cast<std::int32_t>(probe[at]), static_cast<int>(probe[at + 1]),
                              static_cast<int>(probe[at + 2]), static_cast<int>(probe[at + 3]),
                              static_cast<int>(probe[at + 4])});
        }
        return result;
    }

    std::intptr_t send(EventList& list) { return host.dispatch(vst2::effProcessEvents, 0, 0, list.list()); }
};

TEST_F(MidiTest, CollectsAtMost1024UntilAPassEmptiesTheBuffer) {
    openPlugin();
    EventList many;
    // Six events over the limit; the call still answers 1, so the host cannot tell from the answer
    // that some were lost.
    for (int i = 0; i < 1030; ++i) many.addMidi(i % 512, 0x90, static_cast<std::uint8_t>(i % 128), 100);
    EXPECT_EQ(send(many), 1);
    EventList more;
    more.addMidi(0, 0x80, 1, 0);
    EXPECT_EQ(send(more), 1);  // the buffer is full: dropped
    EXPECT_EQ(probePass()[kProbeNumEvents], 1024.0f);
    EXPECT_EQ(send(more), 1);
    EXPECT_EQ(probePass()[kProbeNumEvents], 1.0f);
    EXPECT_EQ(probePass()[kProbeNumEvents], 0.0f);  // consumed by the previous pass
}

TEST_F(MidiTest, OnlyMidiEventsAreTaken) {
    openPlugin();
    EventList list;
    list.addOther(6);  // sysex
    // The MIDI event stands behind a foreign event and a null entry, so both must be skipped
    // without ending the walk through the list.
    list.addNull();
    list.addMidi(3, 0x91, 60, 90);
    list.addOther(5);
    EXPECT_EQ(send(list), 1);
    const std::vector<Seen> seen = eventsOf(probePass());
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].status, 0x91);
    EXPECT_EQ(seen[0].data1, 60);
    EXPECT_EQ(seen[0].data2, 90);
}

TEST_F(MidiTest, LengthFollowsTheStatusByte) {
    openPlugin();
    // Pairs of status byte and expected length. The channel makes no difference (0xC0 and 0xC5
    // both give 2), and values below 0x80, which are no status bytes, count as 3.
    const std::pair<int, int> cases[] = {
        {0x80, 3}, {0x90, 3}, {0xA0, 3}, {0xB0, 3}, {0xC5, 2}, {0xC0, 2}, {0xD0, 2}, {0xDF, 2}, {0xE0, 3}, {0x40, 3},
        {0x00, 3}, {0xF0, 1}, {0xF1, 2}, {0xF2, 3}, {0xF3, 2}, {0xF6, 1}, {0xF7, 1}, {0xF8, 1}, {0xFE, 1}, {0xFF, 1},
    };
    EventList list;
    // Using the index as the frame keeps the events in table order, so the loop below can match
    // them by position.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        list.addMidi(static_cast<std::int32_t>(i), static_cast<std::uint8_t>(cases[i].first), 1, 2);
    send(list);
    const std::vector<Seen> seen = eventsOf(probePass());
    ASSERT_EQ(seen.size(), std::size(cases));
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].status, cases[i].first);
        EXPECT_EQ(seen[i].length, cases[i].second) << "status " << cases[i].first;
    }
}

TEST_F(MidiTest, OrderIsStableAndOffsetsStayInsideTheBlock) {
    openPlugin();
    EventList first;
    first.addMidi(600, 0x90, 'a');
    first.addMidi(5, 0x90, 'b');
    first.addMidi(600, 0x90, 'c');
    EventList second;  // a later call adds to the same block
    second.addMidi(5, 0x90, 'd');
    second.addMidi(0, 0x90, 'e');
    second.addMidi(-3, 0x90, 'f');
    send(first);
    send(second);
    const std::vector<Seen> seen = eventsOf(probePass(512));
    ASSERT_EQ(seen.size(), 6u);
    // In a block of 512 frames, 600 becomes 511 and -3 becomes 0. Offsets are limited before
    // sorting: by raw offset f (-3) would come ahead of e (0), but as equals they keep the order
    // they were sent in. The same rule puts b before d across the two lists.
    const std::pair<char, std::int32_t> expected[] = {{'e', 0}, {'f', 0}, {'b', 5}, {'d', 5}, {'a', 511}, {'c', 511}};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(seen[i].data1, expected[i].first) << i;
        EXPECT_EQ(seen[i].deltaFrames, expected[i].second) << i;
    }
}

TEST_F(MidiTest, ResumeDropsCollectedMessages) {
    openPlugin();
    EventList list;
    list.addMidi(0, 0x90, 60, 1);
    send(list);
    host.dispatch(vst2::effMainsChanged, 0, 0);  // suspend keeps them
    host.dispatch(vst2::effMainsChanged, 0, 1);  // resume drops them
    EXPECT_EQ(probePass()[kProbeNumEvents], 0.0f);
}

TEST_F(MidiTest, EmptyListsCollectNothing) {
    openPlugin();
    EventList empty;
    EXPECT_EQ(send(empty), 1);
    // A null list is answered like an empty one.
    EXPECT_EQ(host.dispatch(vst2::effProcessEvents, 0, 0, nullptr), 1);
    EXPECT_EQ(probePass()[kProbeNumEvents], 0.0f);
}

TEST_F(MidiTest, OutputReachesTheHostAsVstMidiEvents) {
    openPlugin();
    EventList list;
    list.addMidi(600, 0x92, 64, 127);
    list.addMidi(10, 0xC3, 5, 0);
    send(list);
    probePass(512);
    const auto output = host.midiOutput();
    // One entry per call to the host, so both messages of the pass travelled in a single list.
    ASSERT_EQ(output.size(), 1u);
    ASSERT_EQ(output[0].size(), 2u);
    // The echo carries the sorted and limited offsets: the event sent second at frame 10 comes
    // first, and 600 has become 511.
    const std::pair<std::int32_t, std::array<int, 3>> expected[] = {{10, {0xC3, 5, 0}}, {511, {0x92, 64, 127}}};
    for (std::size_t i = 0; i < 2; ++i) {
        const vst2::VstMidiEvent& event = output[0][i];
        EXPECT_EQ(event.type, vst2::kVstMidiType);
        // Six 4-byte integers, four data bytes and four single-byte fields add up to 32.
        EXPECT_EQ(event.byteSize, 32);
        EXPECT_EQ(event.deltaFrames, expected[i].first);
        EXPECT_EQ(event.flags, 0);
        EXPECT_EQ(event.noteLength, 0);
        EXPECT_EQ(event.noteOffset, 0);
        for (int b = 0; b < 3; ++b)
            EXPECT_EQ(static_cast<unsigned char>(event.midiData[b]), expected[i].second[static_cast<std::size_t>(b)]);
        EXPECT_EQ(event.midiData[3], 0);
        EXPECT_EQ(event.detune, 0);
        EXPECT_EQ(event.noteOffVelocity, 0);
        EXPECT_EQ(event.reserved1, 0);
        EXPECT_EQ(event.reserved2, 0);
    }
    for (const mpc::testhost::HostCall& call : host.hostCalls()) {
        if (call.opcode != vst2::audioMasterProcessEvents) continue;
        EXPECT_EQ(call.effect, host.effect());
        EXPECT_EQ(call.index, 0);
        EXPECT_EQ(call.value, 0);
        EXPECT_EQ(call.opt, 0.0f);
        EXPECT_TRUE(call.withPointer);
    }
    // A pass without events makes no call at all, not one with an empty list, so the count stays
    // at 1.
    probePass(512);  // nothing new to send
    EXPECT_EQ(host.midiOutput().size(), 1u);
}

TEST_F(MidiTest, PluginWithoutMidiOutputSendsNothing) {
    openPlugin(kModeEffect);
    EventList list;
    list.addMidi(0, 0x90, 60, 100);
    send(list);
    EXPECT_EQ(probePass()[kProbeNumEvents], 1.0f);  // still collected and handed to process
    EXPECT_EQ(host.hostCallCount(vst2::audioMasterProcessEvents), 0u);
}

}  // namespace
