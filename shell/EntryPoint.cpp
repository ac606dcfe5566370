// VSTPluginMain, the library's only export. This file is compiled into each
// plug-in library itself rather than taken from the shell's archive: the
// plug-in link hides every symbol that comes from a static library.
#include <cstdlib>
#include <new>

#include "shell/EffectCallbacks.h"
#include "shell/Plugin.h"
#include "shell/PluginRuntime.h"
#include "shell/Vst2.h"

extern "C" __attribute__((visibility("default"))) vst2::AEffect* VSTPluginMain(vst2::HostCallback hostCallback) {
    if (hostCallback != nullptr && hostCallback(nullptr, vst2::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
        return nullptr;  // not a VST 2 host

    mpc::Plugin* plugin = nullptr;
    try {
        plugin = mpc::createPluginInstance();
    } catch (...) {
        // No exception may reach the host: no instance.
        return nullptr;
    }
    if (plugin == nullptr) return nullptr;

    auto* record = static_cast<vst2::AEffect*>(std::calloc(1, sizeof(vst2::AEffect)));
    if (record == nullptr) {
        delete plugin;
        return nullptr;
    }
    mpc::fillEffectRecord(*record, *plugin);

    // From here on the plug-in (and any thread it started) may call the host.
    mpc::runtime(*plugin).linkHost(record, hostCallback);
    mpc::runtime(*plugin).hostNotifier.start(record, hostCallback);
    return record;
}
