// The effect record and its dispatcher: every request besides parameter
// get/set and audio, and closing.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "shell/DispatcherRequests.h"
#include "shell/EffectCallbacks.h"
#include "shell/PluginRuntime.h"
#include "shell/TextCopy.h"

namespace mpc {

// The host dispatcher: every request besides parameter get/set and audio.
// Opcodes not answered here do nothing and answer 0.
namespace {

constexpr std::intptr_t kVstVersion = 2400;
constexpr std::intptr_t kMidiChannels = 16;

// Lets the name and vendor cases always copy a real string: a plug-in that sets none answers with
// empty text instead of passing a null pointer on.
const char* orEmpty(const char* text) { return text == nullptr ? "" : text; }

}  // namespace

std::intptr_t dispatchEffect(vst2::AEffect* effect, std::int32_t opcode, std::int32_t index, std::intptr_t value,
                             void* ptr, float opt) {
    Plugin* const plugin = pluginOf(effect);
    if (plugin == nullptr) return 0;
    Plugin& p = *plugin;
    char* const text = static_cast<char*>(ptr);

    switch (opcode) {
        case vst2::effClose: closeEffect(effect); return 0;
        case vst2::effSetProgram:
            // A number beyond the int32 range names no program (rather than wrapping onto one).
            if (value >= 0 && value <= std::numeric_limits<std::int32_t>::max())
                runtime(p).setProgram(static_cast<std::int32_t>(value));
            return 0;
        case vst2::effGetProgram: return runtime(p).currentProgram;
        case vst2::effGetProgramName: return copyProgramName(p, text);
        case vst2::effGetParamLabel:
            if (p.validIndex(index) && text != nullptr) copyText(text, p.parameter(index).label, 31);
            return 0;
        case vst2::effGetParamDisplay:
            if (p.validIndex(index)) {
                const std::string display = p.parameterDisplay(index);
                if (text != nullptr) copyText(text, display, 31);
            }
            return 0;
        case vst2::effGetParamName:
            if (p.validIndex(index) && text != nullptr) copyText(text, p.parameter(index).name, 31);
            return 0;
        case vst2::effSetSampleRate:
            runtime(p).sampleRate = static_cast<double>(opt);
            runtime(p).prepared = false;
            return 0;
        case vst2::effSetBlockSize:
            runtime(p).blockSize = static_cast<std::int32_t>(value);
            runtime(p).prepared = false;
            return 0;
        case vst2::effMainsChanged:
            if (value != 0) runtime(p).resume();
            return 0;
        case vst2::effGetChunk: {
            if (ptr == nullptr) return 0;
            const std::vector<std::uint8_t>& chunk = runtime(p).getChunk();
            *static_cast<void**>(ptr) = const_cast<std::uint8_t*>(chunk.data());
            return static_cast<std::intptr_t>(chunk.size());
        }
        case vst2::effSetChunk:
            // A negative size is no chunk at all.
            return runtime(p).setChunk(ptr, value < 0 ? 0 : static_cast<std::size_t>(value)) ? 1 : 0;
        case vst2::effProcessEvents: return collectMidiEvents(p, ptr);
        case vst2::effCanBeAutomated:
            if (!p.validIndex(index)) return 0;
            return p.parameter(index).automatable ? 1 : 0;
        case vst2::effString2Parameter: return stringToParameter(p, index, text);
        case vst2::effGetProgramNameIndexed: return copyProgramNameIndexed(p, index, text);
        case vst2::effGetInputProperties: return describePin(p, false, index, ptr);
        case vst2::effGetOutputProperties: return describePin(p, true, index, ptr);
        case vst2::effGetPlugCategory: return p.identity().isSynth ? vst2::kPlugCategSynth : vst2::kPlugCategEffect;
        case vst2::effGetEffectName:
            if (text != nullptr) copyText(text, orEmpty(p.identity().name), 32);
            return 1;
        case vst2::effGetVendorString:
            if (text != nullptr) copyText(text, orEmpty(p.identity().vendor), 64);
            return 1;
        case vst2::effGetProductString:
            if (text != nullptr) copyText(text, orEmpty(p.identity().name), 64);
            return 1;
        case vst2::effGetVendorVersion: return p.identity().version;
        case vst2::effCanDo: return canDo(p, text);
        case vst2::effGetTailSize: return p.identity().tailSize;
        case vst2::effGetParameterProperties: return describeParameter(p, index, ptr);
        case vst2::effGetVstVersion: return kVstVersion;
        case vst2::effSetProcessPrecision: return value == 0 ? 1 : 0;  // only 32-bit float processing
        case vst2::effGetNumMidiInputChannels:
            return (p.identity().isSynth || p.identity().receivesMidi) ? kMidiChannels : 0;
        case vst2::effGetNumMidiOutputChannels: return p.identity().sendsMidi ? kMidiChannels : 0;
        default: return 0;
    }
}

// The effect record as the host sees it.
void fillEffectRecord(vst2::AEffect& record, Plugin& plugin) {
    record.magic = vst2::kEffectMagic;
    record.dispatcher = &dispatchEffect;
    record.process = nullptr;  // only the replacing call is offered
    record.setParameter = &setParameterFromHost;
    record.getParameter = &getParameterForHost;
    record.numPrograms = plugin.programCount() == 0 ? 1 : plugin.programCount();
    record.numParams = plugin.parameterCount();
    record.numInputs = plugin.identity().numInputs;
    record.numOutputs = plugin.identity().numOutputs;
    record.flags = vst2::effFlagsCanReplacing | vst2::effFlagsProgramChunks;
    if (plugin.identity().isSynth) record.flags |= vst2::effFlagsIsSynth;
    record.resvd1 = 0;
    record.resvd2 = 0;
    record.initialDelay = plugin.identity().initialDelay;
    record.realQualities = 0;
    record.offQualities = 0;
    record.ioRatio = 1.0f;
    record.object = &plugin;
    record.user = nullptr;
    record.uniqueID = plugin.identity().uniqueId;
    record.version = plugin.identity().version;
    record.processReplacing = &processReplacingForHost;
    record.processDoubleReplacing = nullptr;
}

// effCanDo: 1 for yes, -1 for no, 0 for a capability we know nothing of.
std::intptr_t canDo(const Plugin& plugin, const char* capability) {
    if (capability == nullptr) return 0;
    const auto is = [capability](const char* known) { return std::strcmp(capability, known) == 0; };
    if (is("receiveVstEvents") || is("receiveVstMidiEvent"))
        return (plugin.identity().isSynth || plugin.identity().receivesMidi) ? 1 : -1;
    if (is("sendVstEvents") || is("sendVstMidiEvent")) return plugin.identity().sendsMidi ? 1 : -1;
    if (is("receiveVstTimeInfo")) return 1;
    // "bypass" stays unknown: some hosts read any non-zero answer as yes and
    // would leave bypassing to a plug-in that does not do it.
    if (is("offline")) return -1;
    return 0;
}

// effGetInputProperties / effGetOutputProperties: "In 1", "Out 2" ...; the
// first pin of each full pair is marked stereo.
std::intptr_t describePin(const Plugin& plugin, bool output, std::int32_t index, void* properties) {
    const std::int32_t pins = output ? plugin.identity().numOutputs : plugin.identity().numInputs;
    if (index < 0 || properties == nullptr || index >= pins) return 0;
    auto* pin = static_cast<vst2::VstPinProperties*>(properties);
    std::memset(pin, 0, sizeof *pin);
    const char* word = output ? "Out" : "In";
    std::snprintf(pin->label, sizeof pin->label, "%s %d", word, static_cast<int>(index) + 1);
    // Same as formatting with the 8-byte limit: at most 7 characters and the NUL.
    char shortLabel[24] = {};
    std::snprintf(shortLabel, sizeof shortLabel, "%s%d", word, static_cast<int>(index) + 1);
    copyText(pin->shortLabel, shortLabel, sizeof pin->shortLabel - 1);
    const bool firstOfPair = index % 2 == 0 && index + 1 < pins;
    pin->flags = firstOfPair ? (vst2::kVstPinIsActive | vst2::kVstPinIsStereo) : vst2::kVstPinIsActive;
    return 1;
}

// effClose: the plug-in object goes first (its destructor may still stop
// threads that call the host through the record), then the record: at once,
// or, when a notification to the host is in progress, as soon as it returns
// (closing never waits for the host; see HostNotifier.h).
void closeEffect(vst2::AEffect* effect) {
    Plugin* const plugin = pluginOf(effect);
    if (plugin == nullptr) {
        std::free(effect);
        return;
    }
    // No notification starts from here on, and a host that calls back from
    // one still in progress finds no plug-in behind the record: every
    // request then answers 0 instead of reaching an object being destroyed.
    const std::shared_ptr<HostNotifier::Shared> notifier = runtime(*plugin).hostNotifier.shared();
    runtime(*plugin).hostNotifier.close();
    __atomic_store_n(&effect->object, nullptr, __ATOMIC_RELEASE);
    delete plugin;
    HostNotifier::releaseRecord(notifier, effect);
}

}  // namespace mpc
