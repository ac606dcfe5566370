// The host dispatcher: every request besides parameter get/set and audio.
// Opcodes not answered here do nothing and answer 0.
#include <limits>

#include "shell/DispatcherRequests.h"
#include "shell/EffectCallbacks.h"
#include "shell/TextCopy.h"
#include "shell/PluginRuntime.h"

namespace mpc {

namespace {

constexpr std::intptr_t kVstVersion = 2400;
constexpr std::intptr_t kMidiChannels = 16;

// Lets the name and vendor cases always copy a real string: a plug-in that sets none answers with
// empty text instead of passing a null pointer on.
const char* orEmpty(const char* text) { return text == nullptr ? "" : text; }

}  // namespace

std::intptr_t dispatchEffect(vst2::AEffect* effect, std::int32_t opcode, std::int32_t index,
                             std::intptr_t value, void* ptr, float opt) {
    Plugin* const plugin = pluginOf(effect);
    // The check comes before the switch, so it covers effClose too: if the host sends it again
    // while a notification in progress still holds the record, the answer is 0 and the record is
    // not released twice.
    if (plugin == nullptr) return 0;
    Plugin& p = *plugin;
    char* const text = static_cast<char*>(ptr);

    switch (opcode) {
        case vst2::effClose:
            // This deletes the plug-in and may free the record, so plugin, p and effect must not
            // be touched afterwards; hence the constant answer.
            closeEffect(effect);
            return 0;
        // With a 64-bit value, 4294967297 would become program 1 if it were cast unchecked.
        // Negative numbers are ignored as well, and the answer is 0 either way.
        case vst2::effSetProgram:
            // A number beyond the int32 range names no program (rather than wrapping onto one).
            if (value >= 0 && value <= std::numeric_limits<std::int32_t>::max())
                p.setProgram(static_cast<std::int32_t>(value));
            return 0;
        case vst2::effGetProgram:
            return p.currentProgram;
        case vst2::effGetProgramName:
            return copyProgramName(p, text);
        case vst2::effGetParamLabel:
            if (p.validIndex(index) && text != nullptr)
                copyText(text, p.parameters[static_cast<std::size_t>(index)].label, 31);
            return 0;
        case vst2::effGetParamDisplay:
            if (p.validIndex(index)) {
                // The text is built even when the host passes no buffer; only the copy depends on
                // one.
                const std::string display = p.parameterDisplay(index);
                if (text != nullptr) copyText(text, display, 31);
            }
            return 0;
        case vst2::effGetParamName:
            if (p.validIndex(index) && text != nullptr)
                copyText(text, p.parameters[static_cast<std::size_t>(index)].name, 31);
            return 0;
        case vst2::effSetSampleRate:
            p.sampleRate = static_cast<double>(opt);
            // The new rate arrives in opt, the block size below in value. Clearing the flag marks
            // any preparation made for the old setting as out of date.
            runtime(p).prepared = false;
            return 0;
        case vst2::effSetBlockSize:
            p.blockSize = static_cast<std::int32_t>(value);
            runtime(p).prepared = false;
            return 0;
        case vst2::effMainsChanged:
            // Only switching on acts here; switching off (value 0) leaves the plug-in as it is.
            if (value != 0) p.resume();
            return 0;
        case vst2::effGetChunk: {
            if (ptr == nullptr) return 0;
            // The host reads the bytes after this call has returned, so they must lie in storage
            // the plug-in keeps. A vector returned by value would be destroyed at the end of this
            // case and leave the host a dangling pointer.
            const std::vector<std::uint8_t>& chunk = p.getChunk();
            *static_cast<void**>(ptr) = const_cast<std::uint8_t*>(chunk.data());
            return static_cast<std::intptr_t>(chunk.size());
        }
        // Answers 1 when the plug-in accepts the chunk and 0 when it does not. Cast directly, a
        // size of -1 would turn into the largest size_t.
        case vst2::effSetChunk:
            // A negative size is no chunk at all.
            return p.setChunk(ptr, value < 0 ? 0 : static_cast<std::size_t>(value)) ? 1 : 0;
        case vst2::effProcessEvents:
            return collectMidiEvents(p, ptr);
        case vst2::effCanBeAutomated:
            // An unknown index gets the same answer as a parameter declared not automatable, such
            // as a button or text parameter.
            if (!p.validIndex(index)) return 0;
            return p.parameters[static_cast<std::size_t>(index)].automatable ? 1 : 0;
        case vst2::effString2Parameter:
            return stringToParameter(p, index, text);
        case vst2::effGetProgramNameIndexed:
            return copyProgramNameIndexed(p, index, text);
        case vst2::effGetInputProperties:
            return describePin(p, false, index, ptr);
        case vst2::effGetOutputProperties:
            return describePin(p, true, index, ptr);
        case vst2::effGetPlugCategory:
            return p.isSynth ? vst2::kPlugCategSynth : vst2::kPlugCategEffect;
        case vst2::effGetEffectName:
            if (text != nullptr) copyText(text, orEmpty(p.name), 32);
            return 1;
        case vst2::effGetVendorString:
            if (text != nullptr) copyText(text, orEmpty(p.vendor), 64);
            return 1;
        case vst2::effGetProductString:
            // The product string is the effect name again, with a limit of 64 instead of 32.
            if (text != nullptr) copyText(text, orEmpty(p.name), 64);
            return 1;
        case vst2::effGetVendorVersion:
            return p.version;
        case vst2::effCanDo:
            return canDo(p, text);
        case vst2::effGetTailSize:
            return p.tailSize;
        case vst2::effGetParameterProperties:
            return describeParameter(p, index, ptr);
        case vst2::effGetVstVersion:
            return kVstVersion;
        case vst2::effSetProcessPrecision:
            // Agrees with the effect record, where processDoubleReplacing is null: 0 is accepted
            // with 1, any other precision is refused with 0.
            return value == 0 ? 1 : 0;  // only 32-bit float processing
        case vst2::effGetNumMidiInputChannels:
            // A synth reports MIDI input even when receivesMidi is not set. Output below depends
            // on sendsMidi alone, the flag sendMidiOutput also checks before it sends.
            return (p.isSynth || p.receivesMidi) ? kMidiChannels : 0;
        case vst2::effGetNumMidiOutputChannels:
            return p.sendsMidi ? kMidiChannels : 0;
        default:
            return 0;
    }
}

}  // namespace mpc
