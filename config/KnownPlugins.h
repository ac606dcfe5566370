#pragma once

namespace vesk {

struct KnownPlugin {
    const char* id;           // the plug-in's VST unique ID, 4 characters
    const char* displayName;  // shown in the "plugin" list and in messages
};

constexpr int knownPluginCount = 25;
// The maker's plug-ins in the order of the "plugin" list and the state parameters.
extern const KnownPlugin knownPlugins[knownPluginCount];

}  // namespace vesk
