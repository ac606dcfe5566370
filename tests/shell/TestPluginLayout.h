#pragma once
// What the test plug-in (TestPlugin.cpp) declares, shared with the tests
// that load it: parameter indexes, names, modes and the probe layout.
#include <cstdint>

namespace testplugin {

// MPC_TESTPLUGIN_MODE chooses the plug-in's shape when an instance is created.
constexpr const char* kModeVariable = "MPC_TESTPLUGIN_MODE";
constexpr const char* kModeSynth = "synth";               // the default
constexpr const char* kModeEffect = "effect";             // no programs, no names, 1 in / 3 out
constexpr const char* kModeMidiEffect = "midi-effect";    // as effect, but receives MIDI
constexpr const char* kModeEarlyNotify = "early-notify";  // a thread notifies the host at once
constexpr const char* kModeNone = "none";                 // createPluginInstance answers null
constexpr const char* kModeThrow = "throw";               // createPluginInstance throws

enum Index : std::int32_t {
    kCutoff = 0,  // Continuous, logarithmic 20..20000
    kCurve,       // Continuous, skew 2, 0..1
    kDetune,      // Integer -10..10
    kEnabled,     // Switch
    kShape,       // List of 3
    kSlot,        // List of 25, not automatable
    kFire,        // button; pressing it makes the worker notify the host
    kStatus,      // text parameter: "<changes> <last index> <last plain>"
    kLongName,    // Continuous -1..1, 40-character name, long label
    kProbe,       // Switch: on, process() writes the probe into output 0
    kEmptyList,   // List without values
    kSingleList,  // List with one value
    kLongId,      // Continuous with an id of 300 characters
    kExtra,       // text parameter: the extra state last loaded
    kParameterCount
};

constexpr const char* kProductName = "Quillmoor Polyphonic Resonator Workstation With Extended Modulation XL";  // 70
constexpr const char* kVendor = "Quillmoor Audio Works";
constexpr const char* kLongParameterName = "Resonance Emphasis Across The Full Range";  // 40
constexpr const char* kLongLabel = "decibels relative to the full scale";
constexpr const char* kLongProgramName = "Glass Harmonics For Late Evenings";
constexpr const char* kShapeValues[3] = {"Sine", "Square", "Saw"};
constexpr const char* kFireLabel = "Fire";
constexpr const char* kInitialExtra = "quill";
constexpr std::int32_t kSynthUniqueId = ('Q' << 24) | ('m' << 16) | ('T' << 8) | 's';
constexpr std::int32_t kEffectUniqueId = ('Q' << 24) | ('m' << 16) | ('F' << 8) | 'x';
constexpr std::int32_t kSynthVersion = 4321;
constexpr std::int32_t kEffectVersion = 7;
constexpr std::int32_t kSynthDelay = 64;
constexpr std::int32_t kSynthTail = 256;
constexpr std::int32_t kProgramCount = 3;
constexpr float kFireDetune = 7.0f;    // what the worker sets when the button is pressed
constexpr float kEarlyDetune = -4.0f;  // what the early-notify thread sets

// Probe: floats written to output 0 while kProbe is on.
enum ProbeSlot : std::int32_t {
    kProbeFlushToZero = 0,
    kProbeNumEvents,
    kProbeSampleFrames,
    kProbeNumInputs,
    kProbeNumOutputs,
    kProbeSampleRate,
    kProbeTimeValid,
    kProbePlaying,
    kProbeRecording,
    kProbeCycleActive,
    kProbeTempoValid,
    kProbePpqValid,
    kProbeTempo,
    kProbePpq,
    kProbeBarStart,
    kProbeCycleStart,
    kProbeCycleEnd,
    kProbeSamplePosition,
    kProbeTimeSigNumerator,
    kProbeTimeSigDenominator,
    kProbePrepareCount,
    kProbeResetCount,
    kProbePreparedBlockSize,
    kProbePreparedSampleRate,
    kProbeBlockSize,
    kProbeTurnedOnCount,
    kProbeTurnedOnBeforePrepare,  // 1 when turnedOn() had run at the first prepare()
    kProbeTurnedOnByPass,         // 1 when turnedOn() said a processing pass turned it on
    kProbeEvents = 32             // then per message: deltaFrames, status, data 1, data 2, length
};
constexpr std::int32_t kProbeEventFields = 5;

}  // namespace testplugin
