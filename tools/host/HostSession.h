#pragma once
// One loaded plug-in as vesk-host runs it: opened and started as a host
// would (effOpen, sample rate, block size, resume, then the audio thread),
// every dispatcher call from the tool's own threads made one at a time, and
// stopped before it is closed.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tools/host/AudioThread.h"
#include "tools/host/ParameterScreen.h"
#include "tools/testhost/HostedPlugin.h"

namespace vesk::host {

struct AudioSettings {
    double sampleRate = 44100.0;
    std::int32_t blockSize = 512;
};

// A VST unique ID as its four characters ('?' for one that is not printable).
std::string fourCharacters(std::int32_t id);

class HostSession {
public:
    HostSession() = default;
    ~HostSession() { close(); }
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;

    // Loads the library, creates the instance and starts the audio thread.
    [[nodiscard]] bool open(const std::string& path, const AudioSettings& audio, std::string& error);
    // Stops the audio thread, suspends and closes the instance (effClose).
    void close();
    bool isOpen() const { return plugin_.isOpen(); }
    std::uint64_t audioBlocks() const { return audio_.blocksProcessed(); }

    // "Name by Vendor (ID, version N)"; the file name when the plug-in gives no name.
    const std::string& title() const { return title_; }
    std::string uniqueId() const;                                    // the four characters of the record's ID
    bool isHub() const { return uniqueId() == "VKhb"; }              // Vesk Hub's own VST ID
    const std::string& libraryPath() const { return libraryPath_; }  // absolute
    std::string description() const;                                 // parameter and channel counts, audio settings
    const std::vector<std::string>& names() const { return names_; }
    std::int32_t parameterCount() const { return static_cast<std::int32_t>(names_.size()); }
    const ScreenLayout& layout() const { return layout_; }

    std::vector<ParameterLine> snapshot();
    ParameterLine line(std::int32_t index);
    std::string display(std::int32_t index);
    void setNormalised(std::int32_t index, float value);
    float normalised(std::int32_t index);
    // effString2Parameter: the plug-in reads the text; false when it refused it.
    [[nodiscard]] bool setFromText(std::int32_t index, const std::string& text);

    // Whether the plug-in reads the texts it shows: it takes its own display
    // text back (setting the value it already has).
    bool readsOwnText(std::int32_t index);
    // The number of entries of a list parameter as its properties give it
    // (an integer range, or steps through the normalised range).
    [[nodiscard]] bool listSize(std::int32_t index, std::int32_t& count);
    // Whether the plug-in's properties give the parameter an integer range
    // (as they do for lists, switches and buttons that read their texts).
    bool hasIntegerRange(std::int32_t index);
    // Each entry's display text, found by setting every position in turn;
    // the parameter gets its value back afterwards.
    std::vector<std::string> probeListEntries(std::int32_t index, std::int32_t count);
    // The first of `steps` + 1 evenly spaced normalised values at which the
    // parameter shows `wanted` (a number also as the same number); the
    // parameter gets its value back afterwards. False when none does.
    [[nodiscard]] bool probeValueShowing(std::int32_t index, const std::string& wanted, std::int32_t steps,
                                         float& value);
    // Runs `look` with a function that sets the parameter's normalised value
    // and answers what it then shows; the parameter gets its value back
    // afterwards. No other dispatcher call comes between, so the screen
    // never shows a probe.
    void probeDisplays(std::int32_t index, const std::function<void(const std::function<std::string(float)>&)>& look);

    bool keepsChunks() const;
    // The bank's chunk, or with `program` the current program's alone.
    [[nodiscard]] bool getChunk(std::vector<std::uint8_t>& data, bool program = false);
    [[nodiscard]] bool setChunk(const std::vector<std::uint8_t>& data, bool program = false);

    // HostPrograms.cpp: the record's ID and version, and its programs.
    std::int32_t pluginId() const;
    std::int32_t pluginVersion() const;
    std::int32_t programCount() const;  // what the record declares
    std::int32_t inputCount() const;    // audio channels in and out
    std::int32_t outputCount() const;
    std::int32_t currentProgram();
    static constexpr std::int32_t kCurrentProgram = -1;
    // By effGetProgramNameIndexed, or the current one's; "" when the plug-in does not answer.
    std::string programName(std::int32_t index);
    void setProgram(std::int32_t index);
    void setProgramName(const std::string& name);  // the current program's
    std::vector<float> values();                   // every parameter's normalised value
    void setValues(const std::vector<float>& values);

    // MIDI messages to the plug-in from the audio thread, `after` frames from now.
    void sendMidi(const std::vector<AudioThread::Midi>& messages) { audio_.sendMidi(messages); }
    void dropMidi() { audio_.dropMidi(); }
    bool midiPending() { return audio_.midiPending(); }
    const AudioSettings& audioSettings() const { return audioSettings_; }

    // Offline work on the plug-in: the audio thread stops, the plug-in is
    // suspended, given these settings and resumed; `work` runs with no other
    // call between; then the plug-in goes back to the session's settings and
    // real-time audio. Messages sent and not yet played are dropped.
    void offline(const AudioSettings& settings, const std::function<void(mpc::testhost::HostedPlugin&)>& work);

    // The plug-in's audioMasterAutomate calls so far; forgetHostCalls starts
    // the count again and drops the log of its other calls.
    std::size_t automationCount() const { return plugin_.automationCount(); }
    void forgetHostCalls() { plugin_.clearRecords(); }

private:
    ParameterLine lineLocked(std::int32_t index);
    std::string text(std::int32_t opcode, std::int32_t index);

    mutable std::mutex lock_;  // one dispatcher call at a time (the audio thread excepted)
    mpc::testhost::HostedPlugin plugin_;
    AudioThread audio_;
    AudioSettings audioSettings_;
    bool resumed_ = false;  // effMainsChanged(1) was sent
    std::string title_;
    std::string libraryPath_;
    std::vector<std::string> names_;
    ScreenLayout layout_;
};

}  // namespace vesk::host
