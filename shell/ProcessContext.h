#pragma once
// What one processing pass hands process(): the host's buffers, the MIDI
// gathered for the pass (ordered, inside the block) and the host's time,
// whose fields keep these defaults where the host gave none.
#include <cstdint>

namespace mpc {

// The first length bytes of data belong to the message.
struct MidiMessage {
    std::int32_t deltaFrames = 0;
    std::uint8_t data[3] = {0, 0, 0};
    std::uint8_t length = 0;
};

struct ProcessContext {
    float** inputs = nullptr;
    float** outputs = nullptr;
    std::int32_t numInputs = 0;
    std::int32_t numOutputs = 0;
    std::int32_t sampleFrames = 0;
    // Points into the runtime's midiIn, whose count is zeroed right after process() returns.
    const MidiMessage* events = nullptr;
    std::int32_t numEvents = 0;
    double sampleRate = 44100.0;
    bool timeValid = false;
    bool playing = false;
    bool recording = false;
    bool cycleActive = false;
    bool tempoValid = false;
    bool ppqValid = false;
    double tempo = 120.0;
    double ppqPosition = 0.0;
    double barStartPosition = 0.0;
    double cycleStart = 0.0;
    double cycleEnd = 0.0;
    double samplePosition = 0.0;
    std::int32_t timeSigNumerator = 4;
    std::int32_t timeSigDenominator = 4;
};

}  // namespace mpc
