// effGetInputProperties / effGetOutputProperties: "In 1", "Out 2" ...; the
// first pin of each full pair is marked stereo.
#include <cstdio>
#include <cstring>

#include "shell/DispatcherRequests.h"
#include "shell/TextCopy.h"

namespace mpc {

std::intptr_t describePin(const Plugin& plugin, bool output, std::int32_t index, void* properties) {
    const std::int32_t pins = output ? plugin.numOutputs : plugin.numInputs;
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

}  // namespace mpc
