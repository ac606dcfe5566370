/*
 * Makes small WAV and MIDI inputs and reads rendered audio back as floats. Each function opens,
 * uses and closes its own file or song, so they share no state and can be called in any order.
 * Success comes back as a bool, and a short read or write counts as failure.
 */
#include "tests/tools/MediaFixtures.h"

#if VESK_HOST_MEDIA_FILES
#include <smf.h>
#include <sndfile.h>

#include <cmath>

namespace vesk::test {

bool writeTone(const std::string& path, double sampleRate, int channels, double seconds, double frequency) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(sampleRate);
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) return false;
    // Counts frames, one sample per channel: half a second at 44100 Hz is 22050 frames, or 44100
    // floats in stereo.
    const auto frames = static_cast<sf_count_t>(seconds * sampleRate);
    std::vector<float> samples(static_cast<std::size_t>(frames * channels));
    for (sf_count_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            samples[static_cast<std::size_t>(i * channels + c)] =
                static_cast<float>(0.5 * std::sin(2.0 * M_PI * frequency * static_cast<double>(i) / sampleRate));
    const bool written = sf_writef_float(file, samples.data(), frames) == frames;
    // Closing comes first in the condition so that the file is closed even after a short write.
    return sf_close(file) == 0 && written;
}

bool writeMelody(const std::string& path, const std::vector<MelodyNote>& notes) {
    smf_t* smf = smf_new();
    if (smf == nullptr) return false;
    smf_track_t* track = smf_track_new();
    // The track joins the song before any event does, because libsmf needs the song's tempo map to
    // turn seconds into ticks.
    smf_add_track(smf, track);
    for (const MelodyNote& note : notes) {
        smf_event_t* on = smf_event_new_from_bytes(0x90, note.key, note.velocity);
        smf_event_t* off = smf_event_new_from_bytes(0x80, note.key, 0);
        if (on == nullptr || off == nullptr) return false;
        smf_track_add_event_seconds(track, on, note.start);
        smf_track_add_event_seconds(track, off, note.start + note.length);
    }
    const bool saved = smf_save(smf, path.c_str()) == 0;
    // Frees the attached track and its events too.
    smf_delete(smf);
    return saved;
}

bool readSamples(const std::string& path, std::vector<float>& samples, double& sampleRate, int& channels) {
    // libsndfile expects a zeroed format when opening for reading, and fills in the rest from the
    // file's header.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return false;
    samples.assign(static_cast<std::size_t>(info.frames * info.channels), 0.0f);
    const bool read = sf_readf_float(file, samples.data(), info.frames) == info.frames;
    sampleRate = info.samplerate;
    channels = info.channels;
    sf_close(file);
    return read;
}

}  // namespace vesk::test

#endif
