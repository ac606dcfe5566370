#pragma once
// Audio files through libsndfile (WAV, FLAC) and standard MIDI files through
// libsmf. In builds without them (the ARM builds) every call fails, saying
// that this build reads and writes no such files.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vesk::host {

// Whether this build reads and writes audio and MIDI files.
bool hasMediaFiles();
// Why a build without them cannot: the sentence a failing call gives.
std::string noMediaFiles();

struct AudioData {
    double sampleRate = 0.0;
    std::int32_t channels = 0;
    std::vector<float> samples;  // interleaved, frames * channels
    std::int64_t frames() const { return channels == 0 ? 0 : static_cast<std::int64_t>(samples.size()) / channels; }
};

[[nodiscard]] bool readAudioFile(const std::string& path, AudioData& audio, std::string& error);

// Whether the name is one of an audio file this build writes (.wav, .flac).
bool isAudioFileName(const std::string& path);
bool isMidiFileName(const std::string& path);  // .mid, .midi, .smf

// Writes an audio file block by block: .wav as 32-bit float, .flac as 24-bit.
class AudioWriter {
public:
    AudioWriter();
    ~AudioWriter();
    AudioWriter(const AudioWriter&) = delete;
    AudioWriter& operator=(const AudioWriter&) = delete;

    [[nodiscard]] bool open(const std::string& path, double sampleRate, std::int32_t channels, std::string& error);
    // Interleaved frames.
    [[nodiscard]] bool write(const float* samples, std::int64_t frames, std::string& error);
    [[nodiscard]] bool close(std::string& error);

private:
    struct File;
    std::unique_ptr<File> file_;
};

// One channel message of a MIDI file at its time.
struct TimedMidi {
    double seconds = 0.0;
    std::uint8_t bytes[3] = {0, 0, 0};
};

// The file's channel messages in time order (meta events and system
// exclusive messages are left out), and its length in seconds.
[[nodiscard]] bool readMidiFile(const std::string& path, std::vector<TimedMidi>& events, double& seconds,
                                std::string& error);

}  // namespace vesk::host
