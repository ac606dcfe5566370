// The host dispatcher: texts and their limits, descriptions, capabilities,
// plain answers, and requests it must refuse.
#include <array>
#include <cstring>

#include "tests/shell/TestPluginHost.h"
#include "tools/testhost/GenericEditor.h"

namespace {

using namespace testplugin;

// Differs from the NUL that ends a text, so written() can tell a terminator from a byte nobody
// touched.
constexpr unsigned char kUntouched = 0x7F;

// A host buffer pre-filled so that every byte the plug-in writes shows.
struct Buffer {
    // The fill replaces the zeros of the member initialiser; with zeros left in place a written
    // NUL would not show.
    Buffer() { bytes.fill(kUntouched); }
    char* text() { return reinterpret_cast<char*>(bytes.data()); }
    bool untouched() const {
        for (unsigned char byte : bytes)
            if (byte != kUntouched) return false;
        return true;
    }
    // How many leading bytes were written.
    std::size_t written() const {
        // Searches back from the end, so a stray write far behind the text raises the count, even
        // with untouched bytes between them.
        std::size_t n = bytes.size();
        while (n > 0 && bytes[n - 1] == kUntouched) --n;
        return n;
    }
    // Much longer than the longest limit tested, 64 characters and a NUL, so a text that is not
    // cut shows up as extra bytes instead of running off the end.
    std::array<unsigned char, 256> bytes{};
};

// A text shorter than n is kept whole.
std::string first(const char* text, std::size_t n) { return std::string(text).substr(0, n); }

struct TextCase {
    const char* what;
    std::int32_t opcode;
    std::int32_t index;
    std::string expected;
    std::intptr_t answer;
};

class DispatcherTest : public TestPluginHost {};

// The limits count characters without the NUL: 31 for parameter names and labels, 32 for the
// effect name, 64 for the product and 24 for an indexed program name. The return value is checked
// too, because some of these opcodes answer 1 and others 0 for a text they did write.
TEST_F(DispatcherTest, TextsAreCutToTheirLimitAndEndWithOneNul) {
    openPlugin();
    const TextCase cases[] = {
        {"40-character name", vst2::effGetParamName, kLongName, first(kLongParameterName, 31), 0},
        {"short name", vst2::effGetParamName, kCutoff, "Cutoff", 0},
        {"long label", vst2::effGetParamLabel, kLongName, first(kLongLabel, 31), 0},
        {"short label", vst2::effGetParamLabel, kCutoff, "Hz", 0},
        {"display", vst2::effGetParamDisplay, kCutoff, "1000.0", 0},
        {"effect name", vst2::effGetEffectName, 0, first(kProductName, 32), 1},
        {"product", vst2::effGetProductString, 0, first(kProductName, 64), 1},
        {"vendor", vst2::effGetVendorString, 0, kVendor, 1},
        {"program name", vst2::effGetProgramName, 0, "Init", 0},
        {"long program name", vst2::effGetProgramNameIndexed, 2, first(kLongProgramName, 24), 1},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.what);
        Buffer buffer;
        EXPECT_EQ(host.dispatch(c.opcode, c.index, 0, buffer.text()), c.answer);
        EXPECT_EQ(std::string(buffer.text()), c.expected);
        // Exactly one byte more than the text: "Cutoff" takes 7. A plug-in that padded the rest of
        // the field with zeros would fail here, although the text itself compares equal.
        EXPECT_EQ(buffer.written(), c.expected.size() + 1);
    }
}

// Having no name is still an answer: the request returns 1 and writes a lone NUL, so the host
// never reads an old text from its buffer.
TEST_F(DispatcherTest, PluginWithoutNamesAnswersEmptyTexts) {
    openPlugin(kModeEffect);
    for (std::int32_t opcode : {vst2::effGetEffectName, vst2::effGetVendorString, vst2::effGetProductString}) {
        Buffer buffer;
        EXPECT_EQ(host.dispatch(opcode, 0, 0, buffer.text()), 1) << opcode;
        EXPECT_EQ(buffer.written(), 1u) << opcode;
        EXPECT_EQ(buffer.bytes[0], 0) << opcode;
    }
}

struct DisplayCase {
    std::int32_t index;
    float normalised;
    const char* expected;
};

TEST_F(DispatcherTest, DisplayFollowsEachKindsRules) {
    openPlugin();
    // Values on the edge between two positions. Detune at 0.625 is 2.5 and shows 3, at 0.375 it is
    // -2.5 and shows -3, so halves round away from zero. Shape has entries 0 to 2: 0.74 * 2 = 1.48
    // gives entry 1, 0.75 * 2 = 1.5 gives entry 2. Slot at 0.52 is 12.48, entry 12, shown as "Slot
    // 13". kLongName at 0.4995 must read "0.00", without a minus sign.
    const DisplayCase cases[] = {
        {kCutoff, 0.5f, "632.5"},     {kCurve, 0.25f, "0.500"},      {kDetune, 0.625f, "3"},
        {kDetune, 0.375f, "-3"},      {kEnabled, 0.5f, "On"},        {kEnabled, 0.2f, "Off"},
        {kShape, 0.74f, "Square"},    {kShape, 0.75f, "Saw"},        {kSlot, 0.5f, "Slot 13"},
        {kSlot, 0.52f, "Slot 13"},    {kFire, 0.49f, "Idle"},  // pressed, the worker would release it
        {kLongName, 0.4995f, "0.00"}, {kLongName, 0.495f, "-0.01"},  {kEmptyList, 0.7f, ""},
        {kSingleList, 1.0f, "Only"},  {kExtra, 0.3f, kInitialExtra},
    };
    for (const DisplayCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + " at " + std::to_string(c.normalised));
        host.setParameter(c.index, c.normalised);
        EXPECT_EQ(host.parameterDisplay(c.index), c.expected);
    }
}

TEST_F(DispatcherTest, BadIndexesAndNullPointersAreRefused) {
    openPlugin();
    struct Request {
        const char* what;
        std::int32_t opcode;
        std::int32_t index;
    };
    // The indexes are the nearest wrong ones, -1 and the count itself, where a check that is off
    // by one would let them through.
    const Request badIndexes[] = {
        {"name", vst2::effGetParamName, -1},
        {"name", vst2::effGetParamName, kParameterCount},
        {"label", vst2::effGetParamLabel, -1},
        {"display", vst2::effGetParamDisplay, kParameterCount},
        {"automatable", vst2::effCanBeAutomated, -1},
        {"automatable", vst2::effCanBeAutomated, kParameterCount},
        {"from text", vst2::effString2Parameter, -1},
        {"from text", vst2::effString2Parameter, kParameterCount},
        {"properties", vst2::effGetParameterProperties, kParameterCount},
        {"properties", vst2::effGetParameterProperties, -1},
        {"program", vst2::effGetProgramNameIndexed, -1},
        {"program", vst2::effGetProgramNameIndexed, kProgramCount},
        {"input", vst2::effGetInputProperties, -1},
        {"input", vst2::effGetInputProperties, 2},
        {"output", vst2::effGetOutputProperties, -1},
        {"output", vst2::effGetOutputProperties, 2},
    };
    for (const Request& r : badIndexes) {
        SCOPED_TRACE(std::string(r.what) + " " + std::to_string(r.index));
        Buffer buffer;
        // The text has to be valid, or effString2Parameter could refuse it for its own sake and
        // hide a missing index check.
        std::strcpy(buffer.text(), "1");  // a valid text for effString2Parameter
        Buffer before = buffer;
        EXPECT_EQ(host.dispatch(r.opcode, r.index, 0, buffer.text()), 0);
        // Compares the whole buffer, so a refused request may not even write an empty text.
        EXPECT_EQ(buffer.bytes, before.bytes);
    }

    struct NullCase {
        std::int32_t opcode;
        std::int32_t index;
        std::intptr_t answer;
    };
    // Index and value are acceptable here, which leaves the pointer as the only fault. The answer
    // is not always 0: the effect, vendor, product and indexed program names, as well as
    // effProcessEvents, still answer 1 with nowhere to write or nothing to read.
    const NullCase nulls[] = {
        {vst2::effGetProgramName, 0, 0},
        {vst2::effGetParamLabel, 0, 0},
        {vst2::effGetParamDisplay, kCutoff, 0},
        {vst2::effGetParamName, 0, 0},
        {vst2::effGetChunk, 0, 0},
        {vst2::effSetChunk, 0, 0},
        {vst2::effProcessEvents, 0, 1},
        {vst2::effString2Parameter, 0, 0},
        {vst2::effGetProgramNameIndexed, 0, 1},
        {vst2::effGetInputProperties, 0, 0},
        {vst2::effGetOutputProperties, 0, 0},
        {vst2::effGetEffectName, 0, 1},
        {vst2::effGetVendorString, 0, 1},
        {vst2::effGetProductString, 0, 1},
        {vst2::effCanDo, 0, 0},
        {vst2::effGetParameterProperties, 0, 0},
    };
    for (const NullCase& c : nulls)
        EXPECT_EQ(host.dispatch(c.opcode, c.index, 64, nullptr), c.answer) << "opcode " << c.opcode;
}

TEST_F(DispatcherTest, UnansweredOpcodesDoNothing) {
    openPlugin();
    // Includes negative numbers and ones far beyond the opcode range, so a lookup by opcode must
    // check both ends.
    std::vector<std::int32_t> opcodes = {0, 4, 9, 28, 46, 50, 57, 80, 81, 200, 100000, -1, -1000};
    for (std::int32_t opcode = 13; opcode <= 22; ++opcode) opcodes.push_back(opcode);
    for (std::int32_t opcode = 30; opcode <= 32; ++opcode) opcodes.push_back(opcode);
    for (std::int32_t opcode = 36; opcode <= 44; ++opcode) opcodes.push_back(opcode);
    for (std::int32_t opcode = 53; opcode <= 55; ++opcode) opcodes.push_back(opcode);
    for (std::int32_t opcode = 59; opcode <= 76; ++opcode) opcodes.push_back(opcode);
    // Read before the loop, to be compared after all the opcodes had their chance to change it.
    std::string programName = host.textRequest(vst2::effGetProgramName);
    for (std::int32_t opcode : opcodes) {
        Buffer buffer;
        // A readable text, with index, value and float all at 1, gives an opcode that did act
        // something to work with, so its effect would show.
        std::strcpy(buffer.text(), "Renamed");
        Buffer before = buffer;
        EXPECT_EQ(host.dispatch(opcode, 1, 1, buffer.text(), 1.0f), 0) << "opcode " << opcode;
        EXPECT_EQ(buffer.bytes, before.bytes) << "opcode " << opcode;
    }
    EXPECT_EQ(host.textRequest(vst2::effGetProgramName), programName);  // effSetProgramName renamed nothing
}

TEST_F(DispatcherTest, RecordWithoutObjectAnswersZeroToEverything) {
    openPlugin();
    // A copy of the record keeps the plug-in's function pointers but loses the instance behind
    // them. The host's own record is not changed, so the plug-in can still be used and closed as
    // usual.
    vst2::AEffect detached = *host.effect();
    detached.object = nullptr;
    // Covers the opcodes that are answered elsewhere as well: without an object even the version
    // and the names give 0 and write nothing.
    for (std::int32_t opcode = -1; opcode <= 100; ++opcode) {
        Buffer buffer;
        EXPECT_EQ(detached.dispatcher(&detached, opcode, 0, 0, buffer.text(), 0.0f), 0) << "opcode " << opcode;
        EXPECT_TRUE(buffer.untouched()) << "opcode " << opcode;
    }
    EXPECT_EQ(detached.dispatcher(nullptr, vst2::effGetVstVersion, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(detached.getParameter(&detached, 0), 0.0f);
    detached.setParameter(&detached, 0, 1.0f);
    // With null channels and 64 frames asked for, a pass that went ahead would write through a
    // null pointer, so returning at all is the check.
    float* none[2] = {nullptr, nullptr};
    detached.processReplacing(&detached, none, none, 64);
    EXPECT_TRUE(host.hostCalls().size() == 1u);          // only the version question of the entry point
    EXPECT_EQ(host.parameterDisplay(kShape), "Square");  // the instance itself is unharmed
}

struct ScalarCase {
    const char* what;
    std::int32_t opcode;
    std::intptr_t value;
    std::intptr_t synth, effect, midiEffect;
};

// The category and the MIDI inputs are separate matters: the MIDI effect counts as an effect,
// category 1, yet takes 16 input channels like the synth. Only 32-bit processing, value 0, is
// accepted; asking for 64-bit, value 1, is answered 0.
TEST_F(DispatcherTest, PlainAnswersFollowThePluginsShape) {
    const ScalarCase cases[] = {
        {"category", vst2::effGetPlugCategory, 0, 2, 1, 1},
        {"vendor version", vst2::effGetVendorVersion, 0, kSynthVersion, kEffectVersion, kEffectVersion},
        {"tail", vst2::effGetTailSize, 0, kSynthTail, 0, 0},
        {"vst version", vst2::effGetVstVersion, 0, 2400, 2400, 2400},
        {"32-bit precision", vst2::effSetProcessPrecision, 0, 1, 1, 1},
        {"64-bit precision", vst2::effSetProcessPrecision, 1, 0, 0, 0},
        {"midi inputs", vst2::effGetNumMidiInputChannels, 0, 16, 0, 16},
        {"midi outputs", vst2::effGetNumMidiOutputChannels, 0, 16, 0, 0},
        {"current program", vst2::effGetProgram, 0, 0, 0, 0},
    };
    for (const char* mode : {kModeSynth, kModeEffect, kModeMidiEffect}) {
        // A fresh plug-in for each mode, with the variable set before open, because the mode
        // reaches the plug-in through the environment.
        mpc::testhost::HostedPlugin plugin;
        setenv(kModeVariable, mode, 1);
        std::string error;
        ASSERT_TRUE(plugin.open(MPC_TESTPLUGIN_PATH, error)) << error;
        for (const ScalarCase& c : cases) {
            SCOPED_TRACE(std::string(mode) + ": " + c.what);
            // The modes are C strings, so they are compared by content; == would compare
            // addresses.
            const std::intptr_t expected = std::strcmp(mode, kModeSynth) == 0    ? c.synth
                                           : std::strcmp(mode, kModeEffect) == 0 ? c.effect
                                                                                 : c.midiEffect;
            EXPECT_EQ(plugin.dispatch(c.opcode, 0, c.value), expected);
        }
    }
}

TEST_F(DispatcherTest, CanDoAnswersByCapability) {
    struct CanDoCase {
        const char* text;
        std::intptr_t synth, effect, midiEffect;
    };
    // By VST convention 1 means yes, -1 means no and 0 means don't know. The texts must match
    // exactly: "receiveVstEvents" with a space at its end is unknown and gives 0, not the answer
    // of the real one.
    const CanDoCase cases[] = {
        {"receiveVstEvents", 1, -1, 1},  {"receiveVstMidiEvent", 1, -1, 1},
        {"sendVstEvents", 1, -1, -1},    {"sendVstMidiEvent", 1, -1, -1},
        {"receiveVstTimeInfo", 1, 1, 1}, {"bypass", 0, 0, 0},
        {"offline", -1, -1, -1},         {"Bypass", 0, 0, 0},
        {"receiveVstEvents ", 0, 0, 0},  {"", 0, 0, 0},
        {"midiProgramNames", 0, 0, 0},
    };
    for (const char* mode : {kModeSynth, kModeEffect, kModeMidiEffect}) {
        mpc::testhost::HostedPlugin plugin;
        setenv(kModeVariable, mode, 1);
        std::string error;
        ASSERT_TRUE(plugin.open(MPC_TESTPLUGIN_PATH, error)) << error;
        for (const CanDoCase& c : cases) {
            SCOPED_TRACE(std::string(mode) + ": \"" + c.text + "\"");
            const std::intptr_t expected = std::strcmp(mode, kModeSynth) == 0    ? c.synth
                                           : std::strcmp(mode, kModeEffect) == 0 ? c.effect
                                                                                 : c.midiEffect;
            // A writable copy, since the dispatcher takes a pointer to non-const data.
            std::string text = c.text;
            EXPECT_EQ(plugin.dispatch(vst2::effCanDo, 0, 0, text.data()), expected);
        }
    }
}

struct PinCase {
    const char* mode;
    bool output;
    std::int32_t index;
    const char* label;
    const char* shortLabel;
    std::int32_t flags;
};

TEST_F(DispatcherTest, PinsAreNamedAndPairedAsStereo) {
    // Flag 1 marks an active pin and 2 the first of a stereo pair, so a pair reads 3 then 1. The
    // effect has one input, which stays at 1, and three outputs: the first two pair up, and the
    // third has no partner and gets 1.
    const PinCase cases[] = {
        {kModeSynth, false, 0, "In 1", "In1", 3},   {kModeSynth, false, 1, "In 2", "In2", 1},
        {kModeSynth, true, 0, "Out 1", "Out1", 3},  {kModeSynth, true, 1, "Out 2", "Out2", 1},
        {kModeEffect, false, 0, "In 1", "In1", 1},  {kModeEffect, true, 0, "Out 1", "Out1", 3},
        {kModeEffect, true, 1, "Out 2", "Out2", 1}, {kModeEffect, true, 2, "Out 3", "Out3", 1},
    };
    for (const PinCase& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.output ? " out " : " in ") + std::to_string(c.index));
        mpc::testhost::HostedPlugin plugin;
        setenv(kModeVariable, c.mode, 1);
        std::string error;
        ASSERT_TRUE(plugin.open(MPC_TESTPLUGIN_PATH, error)) << error;
        vst2::VstPinProperties pin;
        // Filled with a non-zero byte, so the zero checks below can pass only if the plug-in
        // cleared those fields itself.
        std::memset(&pin, kUntouched, sizeof pin);
        const std::int32_t opcode = c.output ? vst2::effGetOutputProperties : vst2::effGetInputProperties;
        ASSERT_EQ(plugin.dispatch(opcode, c.index, 0, &pin), 1);
        EXPECT_STREQ(pin.label, c.label);
        EXPECT_STREQ(pin.shortLabel, c.shortLabel);
        EXPECT_EQ(pin.flags, c.flags);
        EXPECT_EQ(pin.arrangementType, 0);
        // Everything after the texts is zero, not left as it was.
        for (std::size_t i = std::strlen(c.label); i < sizeof pin.label; ++i) EXPECT_EQ(pin.label[i], 0);
        for (char byte : pin.future) EXPECT_EQ(byte, 0);
        // The count itself is the first index past the last pin. It is taken from the plug-in's
        // own record, since it differs by mode and direction.
        EXPECT_EQ(plugin.dispatch(opcode, c.output ? plugin.effect()->numOutputs : plugin.effect()->numInputs, 0, &pin),
                  0);
    }
}

struct PropertiesCase {
    std::int32_t index;
    std::int32_t flags;
    float step;  // stepFloat, smallStepFloat and largeStepFloat alike
};

// Whole-number kinds give their positions as steps of the normalised range,
// never an integer range of their own; two positions make a switch.
TEST_F(DispatcherTest, ParameterPropertiesDescribeEachKind) {
    openPlugin();
    // Flag 0x04 says the float steps are valid, 0x01 that the parameter is a switch. The step is 1
    // / (positions - 1): three shapes give 1 / 2, 25 slots 1 / 24, 21 detunes 1 / 20, and the two
    // button states 1. A list with one entry or none has no step, so its flag stays clear and the
    // step is 0.
    const PropertiesCase cases[] = {
        {kShape, 0x04, 0.5f},   {kSlot, 0x04, 1.0f / 24.0f}, {kDetune, 0x04, 1.0f / 20.0f},
        {kFire, 0x05, 1.0f},    {kEmptyList, 0x00, 0.0f},    {kSingleList, 0x00, 0.0f},
        {kEnabled, 0x01, 0.0f}, {kCutoff, 0x00, 0.0f},       {kLongName, 0x00, 0.0f},
    };
    for (const PropertiesCase& c : cases) {
        SCOPED_TRACE(c.index);
        vst2::VstParameterProperties properties;
        std::memset(&properties, kUntouched, sizeof properties);
        ASSERT_EQ(host.dispatch(vst2::effGetParameterProperties, c.index, 0, &properties), 1);
        const std::string name = host.textRequest(vst2::effGetParamName, c.index, 200);
        EXPECT_EQ(properties.flags, c.flags);
        // The integer fields must be written as zeros; they were filled with kUntouched, so
        // leaving them alone fails too.
        EXPECT_EQ(properties.minInteger, 0);
        EXPECT_EQ(properties.maxInteger, 0);
        EXPECT_EQ(properties.stepInteger, 0);
        EXPECT_EQ(properties.largeStepInteger, 0);
        EXPECT_FLOAT_EQ(properties.stepFloat, c.step);
        EXPECT_FLOAT_EQ(properties.smallStepFloat, c.step);
        EXPECT_FLOAT_EQ(properties.largeStepFloat, c.step);
        EXPECT_EQ(properties.displayIndex, 0);
        EXPECT_EQ(properties.categoryLabel[0], 0);
        for (char byte : properties.future) EXPECT_EQ(byte, 0);
        // Seven characters and a NUL; "Cutoff" with its six stays whole.
        EXPECT_EQ(std::string(properties.shortLabel), name.substr(0, 7));
        // The label here holds all 40 characters, while effGetParamName cuts them to 31, so the
        // long name is compared with the constant and not with the text just read.
        if (c.index == kLongName)
            EXPECT_EQ(std::string(properties.label), kLongParameterName);  // the name, not the label
        else
            EXPECT_EQ(std::string(properties.label), name);
    }
}

// A generic editor builds its control from the properties alone and writes
// the control's own numbers: moved from end to end it shows every entry
// once, in order.
TEST_F(DispatcherTest, GenericEditorReachesEveryPosition) {
    openPlugin();
    std::vector<std::string> slots, detunes;
    // The slot numbers are padded to two digits, "Slot 01" to "Slot 25".
    for (int i = 1; i <= 25; ++i) slots.push_back((i < 10 ? "Slot 0" : "Slot ") + std::to_string(i));
    for (int i = -10; i <= 10; ++i) detunes.push_back(std::to_string(i));
    const struct {
        std::int32_t index;
        bool toggle;
        std::vector<std::string> shown;
    } cases[] = {
        {kShape, false, {kShapeValues[0], kShapeValues[1], kShapeValues[2]}},
        {kSlot, false, slots},
        {kDetune, false, detunes},
        {kEnabled, true, {"Off", "On"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        vst2::VstParameterProperties properties{};
        ASSERT_EQ(host.dispatch(vst2::effGetParameterProperties, c.index, 0, &properties), 1);
        const mpc::testhost::EditorControl control = mpc::testhost::editorControl(properties);
        EXPECT_EQ(control.toggle, c.toggle);
        // Collects the texts in the order of the moves; comparing the whole list catches a
        // skipped, repeated or misplaced entry, which single checks could miss.
        std::vector<std::string> shown;
        for (const float position : mpc::testhost::editorPositions(control)) {
            // Each position goes through the plug-in's own rounding, so a small float error in the
            // editor's steps does no harm: a slot position near 12 / 24 still shows "Slot 13".
            host.setParameter(c.index, position);
            shown.push_back(host.parameterDisplay(c.index));
        }
        EXPECT_EQ(shown, c.shown);
    }
}

TEST_F(DispatcherTest, AutomatableFollowsTheParameter) {
    openPlugin();
    // These indexes are all valid, so a 0 here means "not automatable" and not a refused index,
    // which gets the same answer. Slot shows that having steps is not what decides: shape has them
    // too and answers 1.
    const std::pair<std::int32_t, std::intptr_t> cases[] = {{kCutoff, 1}, {kShape, 1},  {kSlot, 0},
                                                            {kFire, 0},   {kStatus, 0}, {kExtra, 0}};
    for (const auto& [index, answer] : cases) EXPECT_EQ(host.dispatch(vst2::effCanBeAutomated, index), answer) << index;
}

}  // namespace
