// note, noteon, noteoff, cc and play: MIDI messages to the plug-in while its
// audio runs in real time, from the prompt, a script or a MIDI file. Notes
// and controllers go out on channel 1.
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tools/host/CommandText.h"
#include "tools/host/Commands.h"
#include "tools/host/Interrupt.h"
#include "tools/host/MidiNames.h"

namespace vesk::host {

namespace {

// Used by note when no length is typed; the velocity below serves both note and noteon.
constexpr double kNoteSeconds = 0.5;
constexpr int kVelocity = 100;

// `after` is a delay in audio frames, not seconds. The ints are cut to bytes unchecked, so callers
// pass values already in range.
AudioThread::Midi message(std::int64_t after, int status, int data1, int data2) {
    AudioThread::Midi midi;
    midi.after = after;
    midi.bytes[0] = static_cast<std::uint8_t>(status);
    midi.bytes[1] = static_cast<std::uint8_t>(data1);
    midi.bytes[2] = static_cast<std::uint8_t>(data2);
    return midi;
}

// Splits the whole argument text, taking one word off the front of `rest` at a time until it is
// empty. An empty text gives no words with `ok` true, so callers look at `ok` for a bad text and
// at the count for missing words.
std::vector<std::string> words(const std::string& text, std::string& error, bool& ok) {
    std::vector<std::string> result;
    std::string rest = text;
    ok = true;
    while (!rest.empty()) {
        std::string word;
        if (!takeWord(rest, word, rest, error)) {
            ok = false;
            break;
        }
        result.push_back(word);
    }
    return result;
}

// Rounds to whole milliseconds, so 0.5 becomes 500 and 0.0004 becomes 0. False means the wait was
// interrupted.
bool waitFor(double seconds) {
    return sleepUnlessInterrupted(std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000.0 + 0.5)));
}

// After an interrupted note or file: no note left sounding.
void silence(HostSession& session) {
    // Dropping comes first, so that it cannot take away the messages sent below. Those are
    // controller 123, All Notes Off, on all 16 channels, because a played file may have used any
    // of them.
    session.dropMidi();
    std::vector<AudioThread::Midi> off;
    for (int channel = 0; channel < 16; ++channel) off.push_back(message(0, 0xB0 | channel, 123, 0));
    session.sendMidi(off);
}

}  // namespace

// Sends the start and the end of the note in one batch, the end delayed by the note's length in
// frames, then holds the command until that time has passed. All arguments are checked before
// anything is sent, so a mistyped one makes no sound.
bool CommandRunner::note(const std::string& arguments) {
    std::string error;
    bool ok = true;
    const std::vector<std::string> given = words(arguments, error, ok);
    if (!ok) return fail("note", error);
    if (given.empty() || given.size() > 3)
        return fail("note", "wants a key (60 or C4), then maybe a velocity and seconds");
    int key = 0;
    if (!parseKey(given[0], key)) return fail("note", keyHint(given[0]));
    // The lowest accepted velocity is 1, because a note-on with velocity 0 means note-off in MIDI.
    int velocity = kVelocity;
    if (given.size() > 1 && !parseDataByte(given[1], 1, velocity))
        return fail("note", "a velocity is 1 to 127, not " + quoted(given[1]));
    double seconds = kNoteSeconds;
    // parseSeconds runs first, so the limit is tested on a number that was really read.
    if (given.size() > 2 && (!parseSeconds(given[2], seconds) || seconds > 3600.0))
        return fail("note", "wants seconds from 0 to 3600, not " + quoted(given[2]));
    // The note's length is turned into frames at this rate and rounded: 0.5 s at 48000 Hz gives a
    // delay of 24000.
    const double rate = session_.audioSettings().sampleRate;
    session_.sendMidi(
        {message(0, 0x90, key, velocity), message(static_cast<std::int64_t>(seconds * rate + 0.5), 0x80, key, 0)});
    // On an interruption the note-off may still be waiting its turn, so silence drops what is
    // queued and ends the note by other means.
    if (!waitFor(seconds)) {
        silence(session_);
        return fail("note", "interrupted");
    }
    char text[96];
    std::snprintf(text, sizeof text, "note: %s (%d), velocity %d, for %g s", keyName(key).c_str(), key, velocity,
                  seconds);
    console_.note(text);
    return true;
}

// Sends the start alone and returns at once; the key stays down until a noteoff for it or a
// message that ends all notes.
bool CommandRunner::noteOn(const std::string& arguments) {
    std::string error;
    bool ok = true;
    const std::vector<std::string> given = words(arguments, error, ok);
    if (!ok) return fail("noteon", error);
    if (given.empty() || given.size() > 2) return fail("noteon", "wants a key (60 or C4), then maybe a velocity");
    int key = 0;
    if (!parseKey(given[0], key)) return fail("noteon", keyHint(given[0]));
    int velocity = kVelocity;
    if (given.size() > 1 && !parseDataByte(given[1], 1, velocity))
        return fail("noteon", "a velocity is 1 to 127, not " + quoted(given[1]));
    session_.sendMidi({message(0, 0x90, key, velocity)});
    console_.note("noteon: " + keyName(key) + " (" + std::to_string(key) + "), velocity " + std::to_string(velocity));
    return true;
}

// Shares parseKey with noteon, so a key may be started by name and ended by number: C4 and 60 are
// the same.
bool CommandRunner::noteOff(const std::string& arguments) {
    std::string error;
    bool ok = true;
    const std::vector<std::string> given = words(arguments, error, ok);
    if (!ok) return fail("noteoff", error);
    if (given.size() != 1) return fail("noteoff", "wants a key (60 or C4)");
    int key = 0;
    if (!parseKey(given[0], key)) return fail("noteoff", keyHint(given[0]));
    session_.sendMidi({message(0, 0x80, key, 0)});
    console_.note("noteoff: " + keyName(key) + " (" + std::to_string(key) + ")");
    return true;
}

bool CommandRunner::controller(const std::string& arguments) {
    std::string error;
    bool ok = true;
    const std::vector<std::string> given = words(arguments, error, ok);
    if (!ok) return fail("cc", error);
    int number = 0;
    int value = 0;
    // The count is checked before either word is indexed below.
    if (given.size() != 2) return fail("cc", "wants a controller number and a value, each 0 to 127");
    if (!parseDataByte(given[0], 0, number))
        return fail("cc", "a controller number is 0 to 127, not " + quoted(given[0]));
    if (!parseDataByte(given[1], 0, value))
        return fail("cc", "a controller value is 0 to 127, not " + quoted(given[1]));
    session_.sendMidi({message(0, 0xB0, number, value)});
    console_.note("cc: controller " + std::to_string(number) + " set to " + std::to_string(value));
    return true;
}

// Hands the whole file over as one batch of delayed messages, then waits for the file's length.
// Messages keep the status byte from the file and with it their own channel, unlike the typed
// commands.
bool CommandRunner::play(const std::string& arguments) {
    std::string path;
    std::string error;
    if (!restArgument(arguments, path, error)) return fail("play", error);
    if (path.empty()) return fail("play", "no MIDI file given");
    std::vector<TimedMidi> events;
    double length = 0.0;
    if (!readMidiFile(path, events, length, error)) return fail("play", error);
    // The file's times become frames at the rate the session runs at, so the same file gets other
    // delays at another rate.
    const double rate = session_.audioSettings().sampleRate;
    std::vector<AudioThread::Midi> scheduled;
    for (const FramedMidi& event : framedEvents(events, rate))
        scheduled.push_back(message(event.frame, event.bytes[0], event.bytes[1], event.bytes[2]));
    session_.sendMidi(scheduled);
    // The length comes from the file and may run past its last channel message, in which case the
    // command waits on after it.
    if (!waitFor(length)) {
        silence(session_);
        return fail("play", "interrupted");
    }
    // Holds only the part with a bounded text; the path can be of any length and is joined as a
    // string below.
    char text[64];
    std::snprintf(text, sizeof text, " messages over %.3f s", length);
    console_.note("play: " + path + ": " + std::to_string(events.size()) + text);
    return true;
}

}  // namespace vesk::host
