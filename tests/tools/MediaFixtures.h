#pragma once
// Audio and MIDI files for the render tests, written through the same
// libraries vesk-host reads them with (libsndfile, libsmf).
#include <string>
#include <vector>

namespace vesk::test {

// A sine of `frequency` Hz at half scale on every channel, as 32-bit float WAV.
bool writeTone(const std::string& path, double sampleRate, int channels, double seconds, double frequency);

struct MelodyNote {
    double start = 0.0;  // seconds
    double length = 0.0;
    int key = 60;
    int velocity = 100;
};
// A one-track standard MIDI file at 120 BPM with these notes on channel 1.
bool writeMelody(const std::string& path, const std::vector<MelodyNote>& notes);

// The samples of an audio file, interleaved, with its rate and channel count.
bool readSamples(const std::string& path, std::vector<float>& samples, double& sampleRate, int& channels);

}  // namespace vesk::test
