#pragma once
// Requests of the host dispatcher that need more than a line. Each answers
// as the dispatcher returns it to the host. The requests that change the
// framework's state (a program, a resume, the saved state) are
// PluginRuntime's (shell/PluginRuntime.h).
#include <cstdint>

#include "shell/Plugin.h"

namespace mpc {

// ProcessPass.cpp: MIDI from the host, gathered for the next pass.
std::intptr_t collectMidiEvents(Plugin& plugin, const void* eventList);  // effProcessEvents
std::uint8_t midiMessageLength(std::uint8_t status);
// HostParameters.cpp: a value from a text, and a parameter's properties.
std::intptr_t stringToParameter(Plugin& plugin, std::int32_t index, const char* text);  // effString2Parameter
std::intptr_t describeParameter(const Plugin& plugin, std::int32_t index, void* properties);
// StateAndPrograms.cpp: the program names.
std::intptr_t copyProgramName(const Plugin& plugin, char* text);  // effGetProgramName
std::intptr_t copyProgramNameIndexed(const Plugin& plugin, std::int32_t index, char* text);
// Dispatcher.cpp: the plug-in's shape, and closing.
std::intptr_t describePin(const Plugin& plugin, bool output, std::int32_t index, void* properties);
std::intptr_t canDo(const Plugin& plugin, const char* capability);
void closeEffect(vst2::AEffect* effect);

}  // namespace mpc
