// The session's plug-in taken out of real-time audio for an offline render.
#include "tools/host/HostSession.h"

namespace vesk::host {

namespace {

// The position stays at the zero it was initialised with and is flagged valid. No playing flag is
// set, so the plug-in sees a stopped transport.
vst2::VstTimeInfo stoppedTime(double sampleRate) {
    vst2::VstTimeInfo time{};
    time.sampleRate = sampleRate;
    time.tempo = 120.0;
    time.timeSigNumerator = 4;
    time.timeSigDenominator = 4;
    time.flags = vst2::kVstTempoValid | vst2::kVstTimeSigValid | vst2::kVstPpqPosValid;
    return time;
}

// The plug-in is switched off first because VST 2 expects the sample rate and block size to change
// while it is suspended. The rate travels in the float argument, the block size in the integer
// one.
void turnOn(mpc::testhost::HostedPlugin& plugin, const AudioSettings& settings) {
    plugin.dispatch(vst2::effMainsChanged, 0, 0);
    plugin.dispatch(vst2::effSetSampleRate, 0, 0, nullptr, static_cast<float>(settings.sampleRate));
    plugin.dispatch(vst2::effSetBlockSize, 0, settings.blockSize);
    plugin.dispatch(vst2::effMainsChanged, 0, 1);
}

}  // namespace

void HostSession::offline(const AudioSettings& settings,
                          const std::function<void(mpc::testhost::HostedPlugin&)>& work) {
    // Stopped before lock_ is taken and before the settings change, so live audio does not run
    // through the plug-in during the work.
    audio_.stop();
    audio_.dropMidi();
    {
        const std::lock_guard<std::mutex> guard(lock_);
        // With no plug-in open the work is not called and the audio stays stopped.
        if (!plugin_.isOpen()) return;
        turnOn(plugin_, settings);
        // Runs with lock_ held: the work must use the plug-in it is given, not the session methods
        // that lock.
        work(plugin_);
        // The work may have moved the time, so the stopped time and the live settings are put back
        // before audio starts again.
        plugin_.setTimeInfo(stoppedTime(audioSettings_.sampleRate));
        turnOn(plugin_, audioSettings_);
    }
    audio_.start(plugin_, audioSettings_.sampleRate, audioSettings_.blockSize);
}

}  // namespace vesk::host
