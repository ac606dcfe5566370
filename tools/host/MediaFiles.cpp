/*
 * Reads and writes sound files and reads MIDI files, or refuses to, depending on
 * VESK_HOST_MEDIA_FILES at compile time. With the libraries, a sound file is read whole into
 * memory, while writing goes through a handle that open creates, write feeds and close finishes. A
 * MIDI file is reduced to its channel messages with their times. Failures come back as false with
 * a sentence in `error`. Without the libraries the same functions exist, and the reading, opening
 * and writing ones fail with one shared sentence.
 */
#include "tools/host/MediaFiles.h"

#include <cerrno>
#include <cstring>
#include <mutex>

#include "tools/host/FileNames.h"

#if VESK_HOST_MEDIA_FILES
#include <glib.h>
#include <smf.h>
#include <sndfile.h>
#endif

namespace vesk::host {

// Goes by the name alone and never looks at the file's contents; AudioWriter::open uses it to
// refuse other extensions.
bool isAudioFileName(const std::string& path) {
    const std::string kind = lowerExtension(path);
    return kind == "wav" || kind == "flac";
}

bool isMidiFileName(const std::string& path) {
    const std::string kind = lowerExtension(path);
    return kind == "mid" || kind == "midi" || kind == "smf";
}

std::string noMediaFiles() {
    return "this build reads and writes no audio or MIDI files (built without libsndfile and libsmf); "
           "the native vesk-host renders through it with compare";
}

#if VESK_HOST_MEDIA_FILES

bool hasMediaFiles() { return true; }

// Replaces `audio` once the file has opened; a failed open leaves it as it was. After a later read
// error it holds the frames read so far, so use it only when this returns true.
bool readAudioFile(const std::string& path, AudioData& audio, std::string& error) {
    // libsndfile wants the format field zero before opening for reading, hence the braces.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        // There is no handle after a failed open, and a null one asks libsndfile for the error of
        // that last open.
        error = "cannot read " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    audio = AudioData{};
    audio.sampleRate = info.samplerate;
    audio.channels = info.channels;
    bool ok = info.channels > 0 && info.frames >= 0;
    if (ok) {
        // Sized in samples, while sf_readf_float counts frames. A stereo file of 5000 frames
        // arrives as 4096, then 904, then 0, and leaves 10000 floats in `samples`.
        std::vector<float> block(static_cast<std::size_t>(4096) * static_cast<std::size_t>(info.channels));
        for (;;) {
            const sf_count_t got = sf_readf_float(file, block.data(), 4096);
            if (got <= 0) break;
            audio.samples.insert(audio.samples.end(), block.begin(), block.begin() + got * info.channels);
        }
        // A count of zero can mean the end of the file or an error, and only the handle's error
        // state tells them apart.
        if (sf_error(file) != SF_ERR_NO_ERROR) ok = false;
    }
    // Must come before sf_close, because the text is asked of the handle that the close frees.
    if (!ok) error = "cannot read " + path + ": " + sf_strerror(file);
    sf_close(file);
    return ok;
}

// Defined here so that the header needs no libsndfile. The constructor and destructor follow it
// because unique_ptr can delete File only where the type is complete.
struct AudioWriter::File {
    SNDFILE* handle = nullptr;
    std::int32_t channels = 0;
    std::string path;
};

AudioWriter::AudioWriter() = default;

// Closes a file that was left open, dropping the status; call close to learn whether the end of
// the file was written.
AudioWriter::~AudioWriter() {
    if (file_ && file_->handle != nullptr) sf_close(file_->handle);
}

bool AudioWriter::open(const std::string& path, double sampleRate, std::int32_t channels, std::string& error) {
    SF_INFO info{};
    // Rounded to the nearest whole rate, since libsndfile takes an int: 44099.6 becomes 44100.
    info.samplerate = static_cast<int>(sampleRate + 0.5);
    info.channels = channels;
    info.format =
        lowerExtension(path) == "flac" ? (SF_FORMAT_FLAC | SF_FORMAT_PCM_24) : (SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    if (!isAudioFileName(path)) {
        error = "cannot write " + path + ": an audio file is named .wav or .flac";
        return false;
    }
    // The format check covers the combination of rate, channels and encoding, so a bad one is
    // refused before sf_open creates or empties the file.
    if (channels < 1 || sf_format_check(&info) == 0) {
        error = "cannot write " + path + ": " + std::to_string(channels) + " channels at " +
                std::to_string(info.samplerate) + " Hz do not fit the format";
        return false;
    }
    SNDFILE* handle = sf_open(path.c_str(), SFM_WRITE, &info);
    if (handle == nullptr) {
        error = "cannot write " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    // Over full scale in a file of integers: clipped, not wrapped around.
    sf_command(handle, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // Set only after everything has succeeded, so a failed open leaves the writer's earlier state
    // alone.
    file_ = std::make_unique<File>();
    file_->handle = handle;
    file_->channels = channels;
    file_->path = path;
    return true;
}

// `samples` must hold frames times the channel count given to open. A short count is a failure,
// though some of the frames may already be in the file.
bool AudioWriter::write(const float* samples, std::int64_t frames, std::string& error) {
    if (!file_ || file_->handle == nullptr) {
        error = "no audio file is open";
        return false;
    }
    if (sf_writef_float(file_->handle, samples, frames) != frames) {
        error = "cannot write " + file_->path + ": " + sf_strerror(file_->handle);
        return false;
    }
    return true;
}

// Does nothing and succeeds when no file is open, so a second call is harmless.
bool AudioWriter::close(std::string& error) {
    if (!file_ || file_->handle == nullptr) return true;
    const int status = sf_close(file_->handle);
    // Cleared whatever the status was, because the handle is gone after sf_close and the
    // destructor would otherwise close it again. For the same reason the error text below comes
    // from the status number.
    file_->handle = nullptr;
    if (status != 0) {
        error = "cannot write " + file_->path + ": " + sf_error_number(status);
        return false;
    }
    return true;
}

namespace {

// libsmf says what is wrong with a file through GLib's log: kept for the error.
std::mutex midiLogLock;
// Guarded by midiLogLock, which readMidiFile holds for as long as the handler is installed.
std::string midiLogText;

// Keeps the first message and ignores later ones. It must not lock midiLogLock itself, since the
// thread loading the file already holds it.
void keepMidiLog(const gchar*, GLogLevelFlags, const gchar* message, gpointer) {
    if (midiLogText.empty() && message != nullptr) midiLogText = message;
}

}  // namespace

bool readMidiFile(const std::string& path, std::vector<TimedMidi>& events, double& seconds, std::string& error) {
    events.clear();
    seconds = 0.0;
    // GLib's default log handler belongs to the whole process, so two loads at once would mix up
    // their messages and the handlers they put back.
    const std::lock_guard<std::mutex> guard(midiLogLock);
    midiLogText.clear();
    const GLogFunc previous = g_log_set_default_handler(keepMidiLog, nullptr);
    smf_t* smf = smf_load(path.c_str());
    if (smf != nullptr) {
        for (smf_event_t* event = smf_get_next_event(smf); event != nullptr; event = smf_get_next_event(smf)) {
            if (event->midi_buffer_length < 1) continue;
            const std::uint8_t status = event->midi_buffer[0];
            if (status < 0x80 || status >= 0xF0) continue;  // meta events and system messages
            TimedMidi message;
            message.seconds = event->time_seconds;
            // Messages can be shorter than three bytes: a program change has two, and its third
            // stays 0.
            for (int i = 0; i < 3 && i < event->midi_buffer_length; ++i) message.bytes[i] = event->midi_buffer[i];
            events.push_back(message);
        }
        seconds = smf_get_length_seconds(smf);
        smf_delete(smf);
    }
    // Put back on both paths, after the last libsmf call and before the lock is released.
    g_log_set_default_handler(previous, nullptr);
    if (smf == nullptr) {
        error = "cannot read " + path + ": " +
                (midiLogText.empty() ? std::string("it is no standard MIDI file") : midiLogText);
        return false;
    }
    return true;
}

#else

bool hasMediaFiles() { return false; }

bool readAudioFile(const std::string&, AudioData&, std::string& error) {
    error = noMediaFiles();
    return false;
}

// Empty, but needed: the destructor of unique_ptr wants a complete type in this build too.
struct AudioWriter::File {};
AudioWriter::AudioWriter() = default;
AudioWriter::~AudioWriter() = default;

bool AudioWriter::open(const std::string&, double, std::int32_t, std::string& error) {
    error = noMediaFiles();
    return false;
}

bool AudioWriter::write(const float*, std::int64_t, std::string& error) {
    error = noMediaFiles();
    return false;
}

// Succeeds because open never succeeds here, so there is nothing to finish.
bool AudioWriter::close(std::string&) { return true; }

bool readMidiFile(const std::string&, std::vector<TimedMidi>&, double&, std::string& error) {
    error = noMediaFiles();
    return false;
}

#endif

}  // namespace vesk::host
