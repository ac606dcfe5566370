// Time information for the processing context: each group of fields is taken
// only when the host marks it valid; otherwise the defaults stay.
#include "shell/ProcessPass.h"

namespace mpc {

namespace {

// This is only a request; the flags in the host's answer decide what is copied.
constexpr std::intptr_t kWantedTimeFields = vst2::kVstPpqPosValid | vst2::kVstTempoValid | vst2::kVstBarsValid |
                                            vst2::kVstCyclePosValid | vst2::kVstTimeSigValid;  // 0x3e00

}  // namespace

void readHostTime(Plugin& plugin, ProcessContext& context) {
    if (!plugin.readsHostTime) return;  // a call to the host on every block, for nothing
    const auto* time = reinterpret_cast<const vst2::VstTimeInfo*>(
        plugin.callHost(vst2::audioMasterGetTime, 0, kWantedTimeFields, nullptr, 0.0f));
    if (time == nullptr) return;
    const std::int32_t flags = time->flags;
    context.timeValid = true;
    context.samplePosition = time->samplePos;
    context.playing = (flags & vst2::kVstTransportPlaying) != 0;
    context.recording = (flags & vst2::kVstTransportRecording) != 0;
    context.cycleActive = (flags & vst2::kVstTransportCycleActive) != 0;
    context.tempoValid = (flags & vst2::kVstTempoValid) != 0;
    context.ppqValid = (flags & vst2::kVstPpqPosValid) != 0;
    if (context.tempoValid) context.tempo = time->tempo;
    if (context.ppqValid) context.ppqPosition = time->ppqPos;
    if ((flags & vst2::kVstBarsValid) != 0) context.barStartPosition = time->barStartPos;
    if ((flags & vst2::kVstCyclePosValid) != 0) {
        context.cycleStart = time->cycleStartPos;
        context.cycleEnd = time->cycleEndPos;
    }
    if ((flags & vst2::kVstTimeSigValid) != 0) {
        context.timeSigNumerator = time->timeSigNumerator;
        context.timeSigDenominator = time->timeSigDenominator;
    }
}

}  // namespace mpc
