#pragma once
// Requests of the host dispatcher that need more than a line. Each answers
// as the dispatcher returns it to the host.
#include <cstdint>

#include "shell/Plugin.h"

namespace mpc {

std::intptr_t collectMidiEvents(Plugin& plugin, const void* eventList);  // effProcessEvents
std::uint8_t midiMessageLength(std::uint8_t status);
std::intptr_t stringToParameter(Plugin& plugin, std::int32_t index, const char* text);  // effString2Parameter
std::intptr_t copyProgramName(const Plugin& plugin, char* text);                        // effGetProgramName
std::intptr_t copyProgramNameIndexed(const Plugin& plugin, std::int32_t index, char* text);
std::intptr_t describePin(const Plugin& plugin, bool output, std::int32_t index, void* properties);
std::intptr_t describeParameter(const Plugin& plugin, std::int32_t index, void* properties);
std::intptr_t canDo(const Plugin& plugin, const char* capability);
void closeEffect(vst2::AEffect* effect);

}  // namespace mpc
