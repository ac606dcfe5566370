// effProcessEvents and processReplacing driven by the input: event lists of
// MIDI, other and null events, passes with and without buffers and with any
// frame count, resumes. Each pass must hand process() exactly the collected
// messages (at most 1024, stably ordered, pulled inside the block) and send
// its echo to the host.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "shell/DispatcherRequests.h"
#include "tests/fuzz/ByteReader.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzPlugin.h"
#include "tests/fuzz/FuzzTargets.h"
#include "tools/testhost/HostEventList.h"

namespace vesk::fuzz {

namespace {

constexpr std::int32_t kMaxFrames = 4096;

bool sameMessage(const mpc::MidiMessage& a, const mpc::MidiMessage& b) {
    // The data bytes are compared even beyond length, so unused ones must match as well.
    return a.deltaFrames == b.deltaFrames && a.length == b.length && std::memcmp(a.data, b.data, 3) == 0;
}

using EventList = mpc::testhost::HostEventList;

// What the plug-in should have collected: MIDI events only, in order, up to 1024.
void collect(const EventList& list, std::vector<mpc::MidiMessage>& collected) {
    // Walks the whole list whatever its header claims, so send() has to decide beforehand whether
    // the list counts at all.
    for (const vst2::VstMidiEvent* event : list.pointers()) {
        if (event == nullptr || event->type != vst2::kVstMidiType) continue;
        // The limit covers all lists sent since the last clearing, not one list: with 1000
        // messages waiting, a list of 30 adds 24 and loses its last 6.
        if (collected.size() >= static_cast<std::size_t>(mpc::kMidiBufferSize)) break;
        mpc::MidiMessage message;
        // A negative offset becomes 0 here. The upper bound has to wait for pass(), because the
        // frame count of the block is not known yet.
        message.deltaFrames = std::max(event->deltaFrames, 0);
        for (int i = 0; i < 3; ++i) message.data[i] = static_cast<std::uint8_t>(event->midiData[i]);
        message.length = mpc::midiMessageLength(message.data[0]);
        collected.push_back(message);
    }
}

}  // namespace

int processEventsTarget(const std::uint8_t* data, std::size_t size) {
    HostedFuzzPlugin host;
    FuzzPlugin& plugin = host.plugin;
    ByteReader in(data, size);
    EventList list;
    std::vector<mpc::MidiMessage> collected;
    // Mode 3 hands this buffer over as an output too and checks that it still holds 0.25, so later
    // passes can use it without refilling.
    std::vector<float> input(kMaxFrames, 0.25f);
    std::vector<float> left(kMaxFrames), right(kMaxFrames);
    // Declared outside pass() because the host keeps a pointer to it after the lambda has
    // returned.
    vst2::VstTimeInfo time{};

    auto send = [&](std::int32_t numEvents) {
        // The answer must be 1 even when the header claims zero or fewer events. The list is
        // emptied below either way, so events under such a header are lost to the plug-in and to
        // the expected messages alike.
        FUZZ_CHECK(host.dispatch(vst2::effProcessEvents, 0, 0, list.header(numEvents)) == 1);
        if (numEvents >= 1) collect(list, collected);
        list.clear();
    };
    auto pass = [&](std::uint8_t mode, std::int32_t frames) {
        // Without bit 0x10 the host has no time to give, whatever an earlier pass had set.
        host.timeAnswer = nullptr;
        if (mode & 0x10) {
            time.samplePos = in.float64();
            time.tempo = in.float64();
            time.ppqPos = in.float64();
            time.flags = in.int32();
            time.timeSigNumerator = in.int32();
            host.timeAnswer = &time;
        }
        const std::int32_t passesBefore = plugin.passes;
        const std::size_t sentBefore = host.sent.size();
        // Mode 0 gives no channel arrays, mode 1 an output array of null channels, modes 2 and 3
        // real buffers.
        switch (mode & 3) {
            case 0: host.processReplacing(nullptr, nullptr, frames); break;
            case 1: {
                float* nothing[2] = {nullptr, nullptr};
                host.processReplacing(nullptr, nothing, frames);
                break;
            }
            default: {
                // The frame count is brought into 1..4096 here, where there are real buffers to
                // overrun: 5000 becomes 1 + 904 = 905. Modes 0 and 1 pass it on unchanged. Zero
                // and negative counts stay as they are, to reach the check for an ignored pass.
                if (frames > 0) frames = 1 + frames % kMaxFrames;
                std::fill(left.begin(), left.end(), 1.0f);
                std::fill(right.begin(), right.end(), 1.0f);
                float* inputs[1] = {input.data()};
                // Mode 3: the host processes in place on the first channel.
                float* outputs[2] = {(mode & 3) == 3 ? input.data() : left.data(), right.data()};
                host.processReplacing(inputs, outputs, frames);
                if ((mode & 3) == 3 && frames > 0)
                    FUZZ_CHECK(std::all_of(input.begin(), input.begin() + frames, [](float v) { return v == 0.25f; }));
                break;
            }
        }
        // An ignored pass leaves collected alone: the messages wait for the next pass that has
        // frames.
        if (frames <= 0) {
            FUZZ_CHECK(plugin.passes == passesBefore && host.sent.size() == sentBefore);
            return;
        }
        FUZZ_CHECK(plugin.passes == passesBefore + 1 && plugin.lastFrames == frames);
        FUZZ_CHECK(plugin.blockSize() >= frames);
        std::vector<mpc::MidiMessage> expected = collected;
        // Sorting comes before the cut to the block. With offsets 600 and 550 in 512 frames, the
        // 550 message goes first and both land on 511; cutting first would make them equal and
        // keep 600 in front. The stable sort keeps messages of equal offset in the order they
        // arrived.
        std::stable_sort(expected.begin(), expected.end(), [](const mpc::MidiMessage& a, const mpc::MidiMessage& b) {
            return a.deltaFrames < b.deltaFrames;
        });
        for (mpc::MidiMessage& message : expected) message.deltaFrames = std::min(message.deltaFrames, frames - 1);
        FUZZ_CHECK(plugin.received.size() == expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) FUZZ_CHECK(sameMessage(plugin.received[i], expected[i]));
        // The echo reached the host as VST MIDI events.
        FUZZ_CHECK(host.sent.size() == sentBefore + (expected.empty() ? 0 : 1));
        // The echo of a pass is one list holding all its messages, and a pass without messages
        // sends none, so back() is read only after this test.
        if (!expected.empty()) {
            const std::vector<vst2::VstMidiEvent>& sent = host.sent.back();
            FUZZ_CHECK(sent.size() == expected.size());
            for (std::size_t i = 0; i < sent.size(); ++i) {
                FUZZ_CHECK(sent[i].type == vst2::kVstMidiType && sent[i].byteSize == 32);
                FUZZ_CHECK(sent[i].deltaFrames == expected[i].deltaFrames);
                FUZZ_CHECK(std::memcmp(sent[i].midiData, expected[i].data, 3) == 0 && sent[i].midiData[3] == 0);
            }
        }
        // These messages have been delivered; the next pass must not expect them again.
        collected.clear();
    };

    while (!in.atEnd()) {
        const std::uint8_t op = in.byte();
        switch (op & 7) {
            case 0:
            case 1:
            case 2:
            case 3: {
                const std::int32_t deltaFrames = in.int32();
                const std::uint8_t status = in.byte();
                const std::uint8_t data1 = in.byte();
                // The earlier bytes are read into named values because C++ leaves the order of
                // evaluating arguments open. With a single read in the call, the same input gives
                // the same event with every compiler.
                list.addMidi(deltaFrames, status, data1, in.byte());
                break;
            }
            case 4: list.addNull(); break;
            case 5: {
                std::int32_t type = in.int32();
                // The MIDI type is swapped for another, so that this branch yields events that
                // collect() leaves out.
                if (type == vst2::kVstMidiType) type = 6;  // sysex
                list.add(type, in.int32(), 0x90, 0x40, 0x7f);
                break;
            }
            case 6:
                // A header that claims no events (or fewer than none) is ignored.
                send((op & 0x80) ? -static_cast<std::int32_t>(in.byte())
                                 : static_cast<std::int32_t>(list.pointers().size()));
                break;
            default: {
                const std::uint8_t mode = in.byte();
                // A low nibble of 15 means resume, so in-place passes come from the other values
                // ending in binary 11, such as 0x0b. Resuming drops what was already sent, while
                // events still in list stay for a later send.
                if ((mode & 0x0f) == 0x0f) {
                    FUZZ_CHECK(host.dispatch(vst2::effMainsChanged, 0, 1) == 0);  // resume empties the input
                    collected.clear();
                    break;
                }
                pass(mode, in.int32());
                break;
            }
        }
    }
    // Events not yet sent are delivered now, and the closing pass with real buffers makes every
    // input, even an empty one, end in a full comparison.
    if (!list.empty()) send(static_cast<std::int32_t>(list.pointers().size()));
    pass(2, 511);
    return 0;
}

}  // namespace vesk::fuzz
