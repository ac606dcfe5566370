// Program names. A plug-in without programs shows one program, "Default".
#include "shell/DispatcherRequests.h"
#include "shell/TextCopy.h"

namespace mpc {

namespace {

// Counts characters without the NUL, so a destination needs room for 25 bytes.
constexpr std::size_t kProgramNameLength = 24;
constexpr const char* kDefaultProgramName = "Default";

}  // namespace

std::intptr_t copyProgramName(const Plugin& plugin, char* text) {
    if (text == nullptr) return 0;
    if (plugin.programs.empty()) {
        copyText(text, kDefaultProgramName, kProgramNameLength);
    } else if (plugin.currentProgram >= 0 &&
               static_cast<std::size_t>(plugin.currentProgram) < plugin.programs.size()) {
        copyText(text, plugin.programs[static_cast<std::size_t>(plugin.currentProgram)].name, kProgramNameLength);
    } else {
        // An index outside the list still writes a terminated text, so the host does not read
        // whatever its buffer held before.
        copyText(text, "", kProgramNameLength);
    }
    // The answer is 0 on every path; the name travels only through text.
    return 0;
}

// Here the result tells whether the program exists, and a null text asks just that. With no
// programs, only index 0 exists.
std::intptr_t copyProgramNameIndexed(const Plugin& plugin, std::int32_t index, char* text) {
    if (index < 0) return 0;
    if (plugin.programs.empty()) {
        if (index != 0) return 0;
        if (text != nullptr) copyText(text, kDefaultProgramName, kProgramNameLength);
        return 1;
    }
    if (static_cast<std::size_t>(index) >= plugin.programs.size()) return 0;
    if (text != nullptr) copyText(text, plugin.programs[static_cast<std::size_t>(index)].name, kProgramNameLength);
    return 1;
}

}  // namespace mpc
