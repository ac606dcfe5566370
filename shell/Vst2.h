/*
 * Declares the binary contract between a host and a plug-in that are compiled apart. The host
 * calls the plug-in through the function pointers in AEffect; most requests go through the
 * dispatcher, where the opcode decides how index, value, ptr and opt are read. The plug-in calls
 * the host through a HostCallback of the same shape, with a separate set of opcodes. Larger data
 * travels behind ptr as one of the plain records. Field order, widths and padding are therefore
 * part of the interface, and the assertions at the end stop the build if a checked one moves.
 */
#pragma once
// The VST 2.4 host interface: records and opcode numbers, written from the
// published record layouts. Offsets are checked at compile time for the
// pointer width of the build (4 bytes on 32-bit ARM, 8 on 64-bit).
#include <cstddef>
#include <cstdint>

namespace vst2 {

// Declared ahead because the function types take a pointer to the record that itself holds such
// functions.
struct AEffect;

using HostCallback = std::intptr_t (*)(AEffect* effect, std::int32_t opcode, std::int32_t index, std::intptr_t value,
                                       void* ptr, float opt);
using DispatcherProc = std::intptr_t (*)(AEffect* effect, std::int32_t opcode, std::int32_t index, std::intptr_t value,
                                         void* ptr, float opt);
using ProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs, std::int32_t sampleFrames);
using ProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs, std::int32_t sampleFrames);
using SetParameterProc = void (*)(AEffect* effect, std::int32_t index, float value);
using GetParameterProc = float (*)(AEffect* effect, std::int32_t index);

// Packs four characters with the first in the highest byte, so 'a', 'b', 'c', 'd' give 0x61626364.
// Each goes through unsigned char first: where char is signed, a value above 0x7f would otherwise
// extend its sign over the bytes above it. Shifting as unsigned keeps the top byte out of signed
// overflow.
constexpr std::int32_t fourCharacters(char a, char b, char c, char d) {
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(static_cast<unsigned char>(a)) << 24) |
                                     (static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 16) |
                                     (static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 8) |
                                     static_cast<std::uint32_t>(static_cast<unsigned char>(d)));
}

constexpr std::int32_t kEffectMagic = fourCharacters('V', 's', 't', 'P');  // 0x56737450

// The plug-in fills this in and the host reads it directly, so fields can be neither reordered nor
// resized. With 8-byte pointers the compiler adds four bytes of padding after magic and four after
// flags; with 4-byte pointers there is none.
struct AEffect {
    // Has to hold kEffectMagic, by which a host recognises the record.
    std::int32_t magic;
    DispatcherProc dispatcher;
    ProcessProc process;
    SetParameterProc setParameter;
    GetParameterProc getParameter;
    std::int32_t numPrograms;
    std::int32_t numParams;
    std::int32_t numInputs;
    std::int32_t numOutputs;
    // A combination of EffectFlags bits.
    std::int32_t flags;
    std::intptr_t resvd1;
    std::intptr_t resvd2;
    // The plug-in's latency in sample frames, which hosts use to line up its output with other
    // tracks.
    std::int32_t initialDelay;
    std::int32_t realQualities;
    std::int32_t offQualities;
    float ioRatio;
    // Left to the plug-in: a place for a pointer to its own instance, since the callbacks receive
    // nothing but the AEffect.
    void* object;
    void* user;
    std::int32_t uniqueID;
    std::int32_t version;
    // Overwrites the output buffers, whereas the older process adds to what they hold.
    ProcessProc processReplacing;
    ProcessDoubleProc processDoubleReplacing;
    char future[56];
};

// Bits to be combined: a synth that replaces its output and saves chunks has 0x10 + 0x20 + 0x100 =
// 0x130. effFlagsProgramChunks makes the host save through effGetChunk and effSetChunk instead of
// reading the parameters one by one.
enum EffectFlags : std::int32_t {
    effFlagsCanReplacing = 0x10,
    effFlagsProgramChunks = 0x20,
    effFlagsIsSynth = 0x100,
};

// The host's answer to audioMasterGetTime. samplePos and sampleRate stand on their own; the tempo,
// musical position, bar, cycle and time signature count only when their bit in flags is set, so
// test the bit before using the field.
struct VstTimeInfo {
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    // Musical position in quarter notes, as are the bar start and the cycle bounds below.
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    std::int32_t timeSigNumerator;
    std::int32_t timeSigDenominator;
    std::int32_t smpteOffset;
    std::int32_t smpteFrameRate;
    std::int32_t samplesToNextClock;
    std::int32_t flags;
};

// The low bits describe the transport, the Valid bits say which fields were filled in. Playing
// with a known tempo is 2 + 1024 = 1026. The same Valid bits go out in the value of
// audioMasterGetTime to ask for those fields.
enum TimeInfoFlags : std::int32_t {
    kVstTransportChanged = 1,
    kVstTransportPlaying = 1 << 1,
    kVstTransportCycleActive = 1 << 2,
    kVstTransportRecording = 1 << 3,
    kVstPpqPosValid = 1 << 9,
    kVstTempoValid = 1 << 10,
    kVstBarsValid = 1 << 11,
    kVstCyclePosValid = 1 << 12,
    kVstTimeSigValid = 1 << 13,
};

// The general form of an event. Read type first: it tells which record the 32 bytes really hold.
struct VstEvent {
    std::int32_t type;
    std::int32_t byteSize;
    // Offset in sample frames from the start of the block being processed.
    std::int32_t deltaFrames;
    std::int32_t flags;
    char data[16];
};

constexpr std::int32_t kVstMidiType = 1;

// Shares its first four fields and its size of 32 bytes with VstEvent, so a list entry can be cast
// to this once its type is kVstMidiType.
struct VstMidiEvent {
    std::int32_t type;
    std::int32_t byteSize;
    std::int32_t deltaFrames;
    std::int32_t flags;
    std::int32_t noteLength;
    std::int32_t noteOffset;
    char midiData[4];
    char detune;
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};

// Event list header; the host may hand a longer array than the declared two.
template <int N>
struct VstEventsN {
    // The number of entries to read; N only sizes the declaration. Because the fields before
    // events do not depend on N, a longer list can be passed wherever a VstEvents pointer is
    // expected.
    std::int32_t numEvents;
    std::intptr_t reserved;
    VstEvent* events[N];
};
using VstEvents = VstEventsN<2>;

// The text arrays include their NUL: copyText needs a limit of 63 for label and 7 for shortLabel.
struct VstPinProperties {
    char label[64];
    std::int32_t flags;
    std::int32_t arrangementType;
    char shortLabel[8];
    char future[48];
};

enum PinFlags : std::int32_t { kVstPinIsActive = 1, kVstPinIsStereo = 2 };

// flags tells the host which groups of fields to use: the three float steps, the integer range, or
// the integer steps.
struct VstParameterProperties {
    float stepFloat;
    float smallStepFloat;
    float largeStepFloat;
    char label[64];
    std::int32_t flags;
    std::int32_t minInteger;
    std::int32_t maxInteger;
    std::int32_t stepInteger;
    std::int32_t largeStepInteger;
    char shortLabel[8];
    std::int16_t displayIndex;
    std::int16_t category;
    std::int16_t numParametersInCategory;
    std::int16_t reserved;
    char categoryLabel[24];
    char future[16];
};

enum ParameterFlags : std::int32_t {
    kVstParameterIsSwitch = 1,
    kVstParameterUsesIntegerMinMax = 2,
    kVstParameterUsesFloatStep = 4,
    kVstParameterUsesIntStep = 8,
};

// Requests from the plug-in to the host. They are numbered apart from EffectOpcodes: 1 asks the
// host for its version here but closes the plug-in there.
enum HostOpcodes : std::int32_t {
    audioMasterAutomate = 0,
    audioMasterVersion = 1,
    audioMasterGetTime = 7,
    audioMasterProcessEvents = 8,
};

// Requests from the host to the dispatcher. The numbers are fixed by the interface and have gaps,
// so a new entry needs its published number, not the next free one.
enum EffectOpcodes : std::int32_t {
    effOpen = 0,
    effClose = 1,
    effSetProgram = 2,
    effGetProgram = 3,
    effSetProgramName = 4,
    effGetProgramName = 5,
    effGetParamLabel = 6,
    effGetParamDisplay = 7,
    effGetParamName = 8,
    effGetVu = 9,
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    effMainsChanged = 12,
    effGetChunk = 23,
    effSetChunk = 24,
    effProcessEvents = 25,
    effCanBeAutomated = 26,
    effString2Parameter = 27,
    effGetNumProgramCategories = 28,
    effGetProgramNameIndexed = 29,
    effGetInputProperties = 33,
    effGetOutputProperties = 34,
    effGetPlugCategory = 35,
    effGetEffectName = 45,
    effGetErrorText = 46,
    effGetVendorString = 47,
    effGetProductString = 48,
    effGetVendorVersion = 49,
    effVendorSpecific = 50,
    effCanDo = 51,
    effGetTailSize = 52,
    effGetParameterProperties = 56,
    effKeysRequired = 57,
    effGetVstVersion = 58,
    effSetProcessPrecision = 77,
    effGetNumMidiInputChannels = 78,
    effGetNumMidiOutputChannels = 79,
};

enum PlugCategory : std::int32_t { kPlugCategEffect = 1, kPlugCategSynth = 2 };

constexpr bool kPointer64 = sizeof(void*) == 8;
// Chooses the expected offset for this build: pick(4, 8) is 4 with 32-bit pointers and 8 with
// 64-bit ones.
constexpr std::size_t pick(std::size_t offset32, std::size_t offset64) { return kPointer64 ? offset64 : offset32; }

// pick treats every width other than 8 as 32-bit, so a different width has to be refused here.
static_assert(sizeof(void*) == 4 || sizeof(void*) == 8, "unsupported pointer width");
static_assert(offsetof(AEffect, magic) == 0);
static_assert(offsetof(AEffect, dispatcher) == pick(4, 8));
static_assert(offsetof(AEffect, process) == pick(8, 16));
static_assert(offsetof(AEffect, setParameter) == pick(12, 24));
static_assert(offsetof(AEffect, getParameter) == pick(16, 32));
static_assert(offsetof(AEffect, numPrograms) == pick(20, 40));
static_assert(offsetof(AEffect, numParams) == pick(24, 44));
static_assert(offsetof(AEffect, numInputs) == pick(28, 48));
static_assert(offsetof(AEffect, numOutputs) == pick(32, 52));
static_assert(offsetof(AEffect, flags) == pick(36, 56));
static_assert(offsetof(AEffect, resvd1) == pick(40, 64));
static_assert(offsetof(AEffect, resvd2) == pick(44, 72));
static_assert(offsetof(AEffect, initialDelay) == pick(48, 80));
static_assert(offsetof(AEffect, realQualities) == pick(52, 84));
static_assert(offsetof(AEffect, offQualities) == pick(56, 88));
static_assert(offsetof(AEffect, ioRatio) == pick(60, 92));
// No padding here: initialDelay to ioRatio fill 16 bytes, taking 80 to 96 on 64-bit.
static_assert(offsetof(AEffect, object) == pick(64, 96));
static_assert(offsetof(AEffect, user) == pick(68, 104));
static_assert(offsetof(AEffect, uniqueID) == pick(72, 112));
static_assert(offsetof(AEffect, version) == pick(76, 116));
static_assert(offsetof(AEffect, processReplacing) == pick(80, 120));
static_assert(offsetof(AEffect, processDoubleReplacing) == pick(84, 128));
static_assert(offsetof(AEffect, future) == pick(88, 136));
static_assert(sizeof(AEffect) == pick(144, 192));

// This record holds no pointers, so one set of offsets serves both widths: eight doubles and six
// 32-bit integers make 88 bytes.
static_assert(offsetof(VstTimeInfo, samplePos) == 0);
static_assert(offsetof(VstTimeInfo, ppqPos) == 24);
static_assert(offsetof(VstTimeInfo, tempo) == 32);
static_assert(offsetof(VstTimeInfo, barStartPos) == 40);
static_assert(offsetof(VstTimeInfo, cycleStartPos) == 48);
static_assert(offsetof(VstTimeInfo, cycleEndPos) == 56);
static_assert(offsetof(VstTimeInfo, timeSigNumerator) == 64);
static_assert(offsetof(VstTimeInfo, timeSigDenominator) == 68);
static_assert(offsetof(VstTimeInfo, flags) == 84);
static_assert(sizeof(VstTimeInfo) == 88);

static_assert(offsetof(VstEvents, numEvents) == 0);
// On 64-bit, four bytes of padding after numEvents and the 8-byte reserved put the array at 16.
static_assert(offsetof(VstEvents, events) == pick(8, 16));

static_assert(offsetof(VstMidiEvent, type) == 0);
static_assert(offsetof(VstMidiEvent, byteSize) == 4);
static_assert(offsetof(VstMidiEvent, deltaFrames) == 8);
static_assert(offsetof(VstMidiEvent, midiData) == 24);
static_assert(sizeof(VstMidiEvent) == 32);

static_assert(offsetof(VstPinProperties, flags) == 64);
static_assert(offsetof(VstPinProperties, arrangementType) == 68);
static_assert(offsetof(VstPinProperties, shortLabel) == 72);
static_assert(sizeof(VstPinProperties) == 128);

static_assert(offsetof(VstParameterProperties, label) == 12);
static_assert(offsetof(VstParameterProperties, flags) == 76);
static_assert(offsetof(VstParameterProperties, minInteger) == 80);
static_assert(offsetof(VstParameterProperties, maxInteger) == 84);
static_assert(offsetof(VstParameterProperties, stepInteger) == 88);
static_assert(offsetof(VstParameterProperties, largeStepInteger) == 92);
static_assert(offsetof(VstParameterProperties, shortLabel) == 96);
static_assert(offsetof(VstParameterProperties, displayIndex) == 104);
static_assert(offsetof(VstParameterProperties, categoryLabel) == 112);
static_assert(offsetof(VstParameterProperties, future) == 136);
static_assert(sizeof(VstParameterProperties) == 152);

}  // namespace vst2
