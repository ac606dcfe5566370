/*
 * Plays both sides of a plug-in conversation and aborts through FUZZ_CHECK as soon as one side
 * hands over something out of bounds. The plug-in registers parameters with awkward ranges, checks
 * each processing pass it is given and echoes the pass's MIDI messages through sendMidi. The host
 * side is a plain callback function that finds its object through a file-level pointer, answers
 * time requests and copies event lists into sent. That pointer is set while a hosted plug-in is
 * constructed and cleared when it is destroyed, so callbacks are valid only in between.
 */
#include "tests/fuzz/FuzzPlugin.h"

#include <cmath>
#include <cstring>
#include <string>

#include "shell/DispatcherRequests.h"
#include "shell/PluginRuntime.h"
#include "tests/fuzz/FuzzCheck.h"

namespace vesk::fuzz {

namespace {

// The id doubles as the display name. The bounds are stored as given, so a minimum above or equal
// to the maximum passes through unchanged.
mpc::Parameter continuous(const char* id, float minimum, float maximum, float defaultValue) {
    mpc::Parameter parameter;
    parameter.id = id;
    parameter.name = id;
    parameter.minimum = minimum;
    parameter.maximum = maximum;
    parameter.defaultValue = defaultValue;
    return parameter;
}

HostedFuzzPlugin* currentHost = nullptr;  // the callback's way back; one instance at a time

std::intptr_t hostCallback(vst2::AEffect* effect, std::int32_t opcode, std::int32_t, std::intptr_t, void* ptr, float) {
    FUZZ_CHECK(currentHost != nullptr && effect == &currentHost->record);
    // An unset timeAnswer becomes 0, the reply of a host without time information.
    if (opcode == vst2::audioMasterGetTime) return reinterpret_cast<std::intptr_t>(currentHost->timeAnswer);
    if (opcode == vst2::audioMasterProcessEvents) {
        FUZZ_CHECK(ptr != nullptr);
        const auto* list = static_cast<const mpc::PluginRuntime::OutgoingEvents*>(ptr);
        FUZZ_CHECK(list->numEvents >= 1 && list->numEvents <= mpc::kMidiBufferSize);
        std::vector<vst2::VstMidiEvent> copy;
        for (std::int32_t i = 0; i < list->numEvents; ++i) {
            FUZZ_CHECK(list->events[i] != nullptr);
            copy.push_back(*reinterpret_cast<const vst2::VstMidiEvent*>(list->events[i]));
        }
        // The events are stored by value, so sent stays readable whatever happens to the plug-in's
        // own list after this call returns.
        currentHost->sent.push_back(copy);
        return 1;
    }
    return 0;
}

mpc::PluginIdentity fuzzIdentity() {
    mpc::PluginIdentity identity;
    identity.name = "Fuzz Target";
    identity.vendor = "Studio Vesk";
    identity.isSynth = true;
    identity.sendsMidi = true;
    identity.numInputs = 1;
    identity.numOutputs = 2;
    return identity;
}

}  // namespace

// Parameters get their index from the order of these calls, which must therefore follow the Index
// enum. The check at the end compares only the count, so two swapped calls would pass it.
FuzzPlugin::FuzzPlugin() : mpc::Plugin(fuzzIdentity()) {
    mpc::Parameter cutoff = continuous("cutoff", 20.0f, 20000.0f, 1000.0f);
    cutoff.logarithmic = true;
    cutoff.precision = 1;
    addParameter(cutoff);
    mpc::Parameter curve = continuous("curve", 0.0f, 1.0f, 0.5f);
    curve.skew = 2.0f;
    addParameter(curve);
    addParameter(continuous("reversed", 10.0f, -10.0f, 0.0f));
    addParameter(continuous("flat", 5.0f, 5.0f, 5.0f));
    // Each bound fits a float, but their distance of 6e38 is above the float maximum of about
    // 3.4e38, so a span computed in float becomes infinite.
    mpc::Parameter huge = continuous("huge", -3.0e38f, 3.0e38f, 0.0f);
    huge.precision = 30;
    addParameter(huge);
    mpc::Parameter detune = continuous("detune", -10.0f, 10.0f, 0.0f);
    detune.kind = mpc::ParamKind::Integer;
    addParameter(detune);
    // Near 1e9 neighbouring floats lie 64 apart, so many integers in this range have no exact
    // float value.
    mpc::Parameter wide = continuous("wide", -1.0e9f, 1.0e9f, 0.0f);
    wide.kind = mpc::ParamKind::Integer;
    addParameter(wide);
    mpc::Parameter enabled = continuous("enabled", 0.0f, 1.0f, 1.0f);
    enabled.kind = mpc::ParamKind::Switch;
    addParameter(enabled);
    addParameter(makeListParameter("shape", "Shape", {"Sine", "Square", "Saw"}, 1));
    std::vector<std::string> slots;
    for (int i = 1; i <= 25; ++i) slots.push_back("Slot " + std::to_string(i));
    addParameter(makeListParameter("slot", "Slot", slots, 0));
    addParameter(makeListParameter("empty", "Empty", {}, 0));
    addParameter(makeListParameter("single", "Single", {"Only"}, 0));
    addButtonParameter("fire", "Fire", "Fire");
    addTextParameter("note", "Note");
    mpc::Parameter longId = continuous("longid", 0.0f, 1.0f, 0.75f);
    // The 6 characters of "longid" plus 294 make 300. The name was copied earlier and stays short.
    longId.id += std::string(294, 'x');
    addParameter(longId);
    mpc::Parameter noId = continuous("", 0.0f, 1.0f, 0.25f);
    noId.name = "No Id";
    addParameter(noId);
    FUZZ_CHECK(parameterCount() == kCount);
}

void FuzzPlugin::process(const mpc::ProcessContext& context) {
    FUZZ_CHECK(context.sampleFrames > 0);
    FUZZ_CHECK(context.numEvents >= 0 && context.numEvents <= mpc::kMidiBufferSize);
    FUZZ_CHECK(context.numInputs == identity().numInputs && context.numOutputs == identity().numOutputs);
    if (!context.timeValid) {
        FUZZ_CHECK(context.tempo == 120.0 && context.samplePosition == 0.0);
        FUZZ_CHECK(context.timeSigNumerator == 4 && context.timeSigDenominator == 4);
        FUZZ_CHECK(!context.playing && !context.tempoValid && !context.ppqValid);
    }
    // Replaces the messages of the previous pass; a pass without events leaves the vector empty.
    received.assign(context.events, context.events + context.numEvents);
    for (std::int32_t i = 0; i < context.numEvents; ++i) {
        const mpc::MidiMessage& message = context.events[i];
        FUZZ_CHECK(message.deltaFrames >= 0 && message.deltaFrames < context.sampleFrames);
        // Equal offsets are allowed: 0, 5, 5 passes, while 5, 0 aborts.
        FUZZ_CHECK(i == 0 || context.events[i - 1].deltaFrames <= message.deltaFrames);
        FUZZ_CHECK(message.length == mpc::midiMessageLength(message.data[0]));
        FUZZ_CHECK(sendMidi(message));  // never more than the pass's buffer holds
    }
    // The framework cleared every output the host did not share with an input.
    if (context.outputs != nullptr)
        for (std::int32_t channel = 0; channel < context.numOutputs; ++channel) {
            const float* output = context.outputs[channel];
            // Comparing with input 0 is enough because the identity declares a single input. A
            // shared buffer may still hold input samples, so silence can't be demanded of it.
            const bool shared = context.inputs != nullptr && context.inputs[0] == output;
            if (output == nullptr || shared) continue;
            for (std::int32_t frame = 0; frame < context.sampleFrames; ++frame) FUZZ_CHECK(output[frame] == 0.0f);
        }
    ++passes;
    lastFrames = context.sampleFrames;
}

void FuzzPlugin::parameterChanged(std::int32_t index, float plain) {
    FUZZ_CHECK(validIndex(index));
    FUZZ_CHECK(std::isfinite(plain));
    ++changes;
}

// Only the text parameter is answered here; for any other index, text is left as it was.
bool FuzzPlugin::getParameterText(std::int32_t index, std::string& text) {
    if (index != kNote) return false;
    text = extra;
    return true;
}

// Appends the raw bytes without length or terminator, keeping what out already holds. An empty
// extra adds nothing.
void FuzzPlugin::saveExtraState(std::vector<std::uint8_t>& out) { out.insert(out.end(), extra.begin(), extra.end()); }

// An empty state must not be delivered at all. The explicit size keeps zero bytes inside the text,
// so what saveExtraState wrote comes back whole.
void FuzzPlugin::loadExtraState(const std::uint8_t* data, std::uint32_t size) {
    FUZZ_CHECK(data != nullptr && size > 0);
    extra.assign(reinterpret_cast<const char*>(data), size);
}

HostedFuzzPlugin::HostedFuzzPlugin() {
    FUZZ_CHECK(currentHost == nullptr);
    // Set before the record is filled and linked, so that a callback made during either step would
    // already find its host.
    currentHost = this;
    mpc::fillEffectRecord(record, plugin);
    mpc::runtime(plugin).linkHost(&record, &hostCallback);
}

// This body runs before the members are destroyed, so a callback from the plug-in's own
// destruction would abort in hostCallback.
HostedFuzzPlugin::~HostedFuzzPlugin() { currentHost = nullptr; }

}  // namespace vesk::fuzz
