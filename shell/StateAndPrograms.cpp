// The saved state (the chunk) and the programs: the two ways the host puts
// a set of values back, and the program names it reads.
#include <algorithm>
#include <cmath>

#include "shell/ByteOrder.h"
#include "shell/DispatcherRequests.h"
#include "shell/Plugin.h"
#include "shell/PluginRuntime.h"
#include "shell/TextCopy.h"

namespace mpc {

// The saved state: an "MPCP" chunk holding every parameter by id with its
// plain and normalised value, then the plug-in's extra bytes.
//
//   "MPCP" | version u32 | count u32 | records | extra length u32 | extra bytes
//   record: id length u8 (at most 255) | id bytes | plain f32 | normalised f32 (version 2)
namespace {

constexpr std::uint8_t kMagic[4] = {'M', 'P', 'C', 'P'};
constexpr std::uint32_t kVersion = 2;
constexpr std::size_t kMaxIdLength = 255;

bool sameId(const std::string& id, const std::uint8_t* bytes, std::size_t length) {
    return id.size() == length && (length == 0 || std::memcmp(id.data(), bytes, length) == 0);
}

}  // namespace

const std::vector<std::uint8_t>& PluginRuntime::getChunk() {
    chunkBuffer.clear();
    for (const std::uint8_t byte : kMagic) chunkBuffer.push_back(byte);
    appendUint32(chunkBuffer, kVersion);
    appendUint32(chunkBuffer, static_cast<std::uint32_t>(plugin.parameterCount()));
    for (std::int32_t index = 0; index < plugin.parameterCount(); ++index) {
        const Parameter& parameter = plugin.parameter(index);
        const std::string& id = parameter.id;
        const std::size_t length = std::min(id.size(), kMaxIdLength);
        chunkBuffer.push_back(static_cast<std::uint8_t>(length));
        chunkBuffer.insert(chunkBuffer.end(), id.begin(), id.begin() + static_cast<std::ptrdiff_t>(length));
        // A button pressed now is saved at rest: a project never replays a press.
        const float normalised =
            parameter.momentary ? toNormalised(parameter, parameter.defaultValue) : plugin.normalisedValue(index);
        appendFloat32(chunkBuffer, toPlain(parameter, normalised));
        appendFloat32(chunkBuffer, normalised);
    }
    std::vector<std::uint8_t> extra;
    plugin.saveExtraState(extra);
    appendUint32(chunkBuffer, static_cast<std::uint32_t>(extra.size()));
    chunkBuffer.insert(chunkBuffer.end(), extra.begin(), extra.end());
    return chunkBuffer;
}

// Every record is read and checked before any takes effect: a refused chunk
// changes nothing.
bool PluginRuntime::setChunk(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    const std::uint64_t total = size;
    if (bytes == nullptr || total < 12 || std::memcmp(bytes, kMagic, 4) != 0) return false;
    const std::uint32_t formatVersion = readUint32(bytes + 4);
    const std::uint32_t count = readUint32(bytes + 8);
    struct Restored {
        std::int32_t index;
        float normalised;
    };
    std::vector<Restored> restored;
    std::uint64_t p = 12;
    for (std::uint32_t record = 0; record < count; ++record) {
        if (p >= total) return false;
        const std::size_t idLength = bytes[p];
        const std::uint8_t* idBytes = bytes + p + 1;
        p += 1 + idLength + 4;
        if (p > total) return false;
        const float plain = readFloat32(bytes + p - 4);
        float normalised = -1.0f;  // version 1 chunks carry plain values only
        if (formatVersion >= 2) {
            if (p + 4 > total) return false;
            normalised = readFloat32(bytes + p);
            p += 4;
        }
        // The plain value decides: without a number it leaves its parameter
        // as it is; a normalised value that is no number only loses to it.
        if (std::isnan(plain)) continue;
        std::int32_t index = -1;
        for (std::int32_t i = 0; i < plugin.parameterCount(); ++i) {
            if (sameId(plugin.parameter(i).id, idBytes, idLength)) {
                index = i;
                break;
            }
        }
        if (index < 0) continue;  // a parameter this plug-in no longer has
        const Parameter& parameter = plugin.parameter(index);
        if (parameter.momentary) continue;    // a saved press is never replayed
        if (parameter.displayOnly) continue;  // what the plug-in shows is its own
        // The normalised value restores exactly when it still agrees with the
        // plain value; otherwise the range or list changed and the plain wins.
        const bool agrees = std::isfinite(plain) && normalised >= 0.0f && normalised <= 1.0f &&
                            std::fabs(static_cast<double>(toPlain(parameter, normalised)) - plain) <=
                                (std::fabs(static_cast<double>(plain)) + 1.0) * 0.0001;
        restored.push_back({index, agrees ? normalised : toNormalised(parameter, plain)});
    }
    for (const Restored& value : restored) takeValue(value.index, value.normalised);
    if (p + 4 <= total) {
        const std::uint32_t extraLength = readUint32(bytes + p);
        if (extraLength > 0 && p + 4 + extraLength <= total) plugin.loadExtraState(bytes + p + 4, extraLength);
    }
    stateChanged.store(true, std::memory_order_release);
    return true;
}

// Programs: stored sets of plain values, selected by the host.
void PluginRuntime::setProgram(std::int32_t program) {
    if (program < 0 || program >= plugin.programCount()) return;
    currentProgram = program;
    const Program& chosen = plugin.program(program);
    const std::size_t count = std::min(static_cast<std::size_t>(plugin.parameterCount()), chosen.values.size());
    for (std::size_t i = 0; i < count; ++i) {
        const auto index = static_cast<std::int32_t>(i);
        const Parameter& parameter = plugin.parameter(index);
        if (parameter.displayOnly) continue;  // what the plug-in shows is its own
        takeValue(index, toNormalised(parameter, chosen.values[i]));
    }
    // The next processing pass resets the plug-in.
    stateChanged.store(true, std::memory_order_release);
}

// Program names. A plug-in without programs shows one program, "Default".
namespace {

constexpr std::size_t kProgramNameLength = 24;
constexpr const char* kDefaultProgramName = "Default";

}  // namespace

std::intptr_t copyProgramName(const Plugin& plugin, char* text) {
    if (text == nullptr) return 0;
    const std::int32_t current = runtime(plugin).currentProgram;
    if (plugin.programCount() == 0) {
        copyText(text, kDefaultProgramName, kProgramNameLength);
    } else if (current >= 0 && current < plugin.programCount()) {
        copyText(text, plugin.program(current).name, kProgramNameLength);
    } else {
        copyText(text, "", kProgramNameLength);
    }
    return 0;
}

std::intptr_t copyProgramNameIndexed(const Plugin& plugin, std::int32_t index, char* text) {
    if (index < 0) return 0;
    if (plugin.programCount() == 0) {
        if (index != 0) return 0;
        if (text != nullptr) copyText(text, kDefaultProgramName, kProgramNameLength);
        return 1;
    }
    if (index >= plugin.programCount()) return 0;
    if (text != nullptr) copyText(text, plugin.program(index).name, kProgramNameLength);
    return 1;
}

}  // namespace mpc
