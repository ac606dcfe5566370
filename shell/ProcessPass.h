#pragma once
// The steps of one processing pass (PluginRuntime::processPass). None of
// them allocates.
#include <cstdint>

#include "shell/Plugin.h"
#include "shell/ProcessContext.h"

namespace mpc {

// Stable order by deltaFrames, then every offset pulled inside the block.
void orderMidiInput(MidiMessage* messages, std::int32_t count, std::int32_t sampleFrames);

// Asks the host for its time information and fills the context's time fields.
void readHostTime(Plugin& plugin, ProcessContext& context);

// Hands the messages that process() sent (Plugin::sendMidi) to the host.
void sendMidiOutput(Plugin& plugin);

}  // namespace mpc
