/*
 * Routes each call from a plug-in to the HostedPlugin that owns the calling instance.
 * createInstance names the loading host, runs the entry point and registers the returned record;
 * from then on sharedHostCallback finds the host by that record, until forgetInstance removes it.
 */
#include "tools/testhost/HostCallback.h"

#include <map>
#include <mutex>

#include "tools/testhost/HostedPlugin.h"

namespace mpc::testhost {

namespace {

// Lets one load run at a time, since loadingHost has room for a single host.
std::mutex& loadMutex() {
    static std::mutex mutex;
    return mutex;
}

// Guards the registry and the loading host. Held for the whole answer so
// that a host cannot go away while it answers.
std::mutex& registryMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<const vst2::AEffect*, HostedPlugin*>& registry() {
    static std::map<const vst2::AEffect*, HostedPlugin*> hosts;
    return hosts;
}

HostedPlugin* loadingHost = nullptr;

}  // namespace

std::intptr_t sharedHostCallback(vst2::AEffect* effect, std::int32_t opcode, std::int32_t index, std::intptr_t value,
                                 void* ptr, float opt) {
    const std::lock_guard<std::mutex> lock(registryMutex());
    HostedPlugin* host = nullptr;
    if (effect != nullptr) {
        const auto found = registry().find(effect);
        if (found != registry().end()) host = found->second;
    }
    if (host == nullptr) host = loadingHost;
    if (host == nullptr) return 0;
    return host->answer(effect, opcode, index, value, ptr, opt);
}

vst2::AEffect* createInstance(HostedPlugin& host, vst2::AEffect* (*entryPoint)(vst2::HostCallback),
                              bool passHostCallback) {
    const std::lock_guard<std::mutex> loading(loadMutex());
    {
        // Released before the entry point runs: the plug-in may call back from inside it, and
        // sharedHostCallback would then wait for a lock its own thread holds.
        const std::lock_guard<std::mutex> lock(registryMutex());
        loadingHost = &host;
    }
    vst2::AEffect* const effect = entryPoint(passHostCallback ? &sharedHostCallback : nullptr);
    // Registering the record and clearing loadingHost under one lock leaves no gap in which a call
    // from the new instance finds neither.
    const std::lock_guard<std::mutex> lock(registryMutex());
    if (effect != nullptr) registry()[effect] = &host;
    loadingHost = nullptr;
    return effect;
}

void forgetInstance(vst2::AEffect* effect) {
    const std::lock_guard<std::mutex> lock(registryMutex());
    registry().erase(effect);
}

}  // namespace mpc::testhost
