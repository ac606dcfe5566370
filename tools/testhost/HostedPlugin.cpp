/*
 * Drives one plug-in instance through its life: open loads the library and creates the instance,
 * the wrappers call through its record, and close and then unload take it down. In the other
 * direction, the plug-in's calls arrive in answer and are stored as automations, MIDI output and a
 * call log. The accessors return copies of these, so a caller can examine them while plug-in
 * threads go on adding. recordsMutex_ guards this shared state and is not held while the plug-in
 * is being called, because answer takes it as well.
 */
#include "tools/testhost/HostedPlugin.h"

#include <dlfcn.h>

#include <cstring>
#include <thread>

#include "tools/testhost/HostCallback.h"

namespace mpc::testhost {

namespace {

using EntryPoint = vst2::AEffect* (*)(vst2::HostCallback);

}  // namespace

// unload does nothing while an instance is open, so close has to come first.
HostedPlugin::~HostedPlugin() {
    close();
    unload();
}

bool HostedPlugin::open(const std::string& libraryPath, std::string& error) {
    return open(libraryPath, OpenOptions{}, error);
}

bool HostedPlugin::open(const std::string& libraryPath, const OpenOptions& options, std::string& error) {
    if (effect_ != nullptr) {
        error = "an instance is already open";
        return false;
    }
    // The handle outlives close and a failed creation, so a later open makes its instance from the
    // library already loaded.
    if (library_ == nullptr) {
        library_ = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library_ == nullptr) {
            const char* reason = dlerror();
            error = reason != nullptr ? reason : "cannot load " + libraryPath;
            return false;
        }
    }
    void* symbol = dlsym(library_, "VSTPluginMain");
    if (symbol == nullptr && options.oldEntryPoint) symbol = dlsym(library_, "main");
    if (symbol == nullptr) {
        error = options.oldEntryPoint ? "neither VSTPluginMain nor main is exported: not a VST 2 plug-in"
                                      : "no VSTPluginMain in " + libraryPath;
        return false;
    }
    EntryPoint entryPoint = nullptr;
    // Copies the bits, because standard C++ does not guarantee a cast from an object pointer to a
    // function pointer.
    std::memcpy(&entryPoint, &symbol, sizeof entryPoint);
    {
        // Set before the instance is created, as the plug-in may ask for the version from inside
        // its entry point.
        const std::lock_guard<std::mutex> lock(recordsMutex_);
        versionAnswer_ = options.versionAnswer;
        recordHostCalls_ = options.recordHostCalls;
    }
    effect_ = createInstance(*this, entryPoint, options.passHostCallback);
    if (effect_ == nullptr) {
        error = "VSTPluginMain answered no instance";
        return false;
    }
    if (options.turnOn) {
        dispatch(vst2::effOpen);
        dispatch(vst2::effMainsChanged, 0, 1);
    }
    return true;
}

std::intptr_t HostedPlugin::dispatch(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr,
                                     float opt) {
    if (effect_ == nullptr || effect_->dispatcher == nullptr) return 0;
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

void HostedPlugin::setParameter(std::int32_t index, float value) {
    if (effect_ != nullptr && effect_->setParameter != nullptr) effect_->setParameter(effect_, index, value);
}

float HostedPlugin::getParameter(std::int32_t index) {
    if (effect_ == nullptr || effect_->getParameter == nullptr) return 0.0f;
    return effect_->getParameter(effect_, index);
}

void HostedPlugin::processReplacing(float** inputs, float** outputs, std::int32_t sampleFrames) {
    if (effect_ != nullptr && effect_->processReplacing != nullptr)
        effect_->processReplacing(effect_, inputs, outputs, sampleFrames);
}

std::string HostedPlugin::textRequest(std::int32_t opcode, std::int32_t index, std::size_t bufferSize) {
    std::vector<char> buffer(bufferSize + 1, '\0');  // one spare NUL beyond what the plug-in is given
    dispatch(opcode, index, 0, buffer.data(), 0.0f);
    // With the default size of 64 the buffer has 65 bytes, so a plug-in that fills all 64 still
    // leaves a terminator and the text is 64 characters long.
    return std::string(buffer.data());
}

std::string HostedPlugin::parameterName(std::int32_t index) { return textRequest(vst2::effGetParamName, index); }

std::string HostedPlugin::parameterLabel(std::int32_t index) { return textRequest(vst2::effGetParamLabel, index); }

std::string HostedPlugin::parameterDisplay(std::int32_t index) { return textRequest(vst2::effGetParamDisplay, index); }

void HostedPlugin::close() {
    if (effect_ == nullptr) return;
    vst2::AEffect* const closing = effect_;
    // Cleared first, so the wrappers do nothing from here on and a second close returns at once;
    // closing keeps the record for the last call.
    effect_ = nullptr;
    // The plug-in's threads are stopped by effClose; only then is the record forgotten.
    closing->dispatcher(closing, vst2::effClose, 0, 0, nullptr, 0.0f);
    forgetInstance(closing);
}

void HostedPlugin::unload() {
    // A library whose instance is still open may have threads running in it.
    if (library_ == nullptr || effect_ != nullptr) return;
    dlclose(library_);
    library_ = nullptr;
}

void HostedPlugin::setTimeInfo(const vst2::VstTimeInfo& time) {
    const std::lock_guard<std::mutex> lock(recordsMutex_);
    time_ = time;
}

void HostedPlugin::clearTimeInfo() {
    const std::lock_guard<std::mutex> lock(recordsMutex_);
    time_.reset();
}

std::vector<Automation> HostedPlugin::automations() const {
    const std::lock_guard<std::mutex> lock(recordsMutex_);
    return automations_;
}

std::size_t HostedPlugin::automationCount() const {
    const std::lock_guard<std::mutex> lock(recordsMutex_);
    return automations_.size();
}

std::size_t HostedPlugin::automationCount(std::int32_t index) const {
    const std::lock_guard<std::mutex> lock(recordsMutex_);
    std::size_t count = 0;
    for (const Automation& automation : automations_)
        if (automation.index == index) ++count;
    return count;
}

// The mark is an earlier automationCount(). With five held and a mark of 3, the entries at 3 and 4
// come back; a mark at or past the end gives an empty list.
std::vector<Automation> HostedPlugin::automationsSince(std::size_t mark) const {
    const std::lock_guard<std::mutex> lock(recordsMutex_);
    if (mark >= automations_.size()) return {};
    return std::vector<Automation>(automations_.begin() + static_cast<std::ptrdiff_t>(mark), automations_.end());
}

std::vector<std::vector<vst2::VstMidiEvent>> HostedPlugin::midiOutput() const {
    const std::lock_guard<std::mutex> lock(recordsMutex_);
    return midiOutput_;
}

std::vector<HostCall> HostedPlugin::hostCalls() const {
    const std::lock_guard<std::mutex> lock(recordsMutex_);
    return hostCalls_;
}

std::size_t HostedPlugin::hostCallCount(std::int32_t opcode) const {
    const std::lock_guard<std::mutex> lock(recordsMutex_);
    std::size_t count = 0;
    for (const HostCall& call : hostCalls_)
        if (call.opcode == opcode) ++count;
    return count;
}

// Leaves the time info in place. Marks taken earlier for automationsSince no longer fit the
// emptied list.
void HostedPlugin::clearRecords() {
    const std::lock_guard<std::mutex> lock(recordsMutex_);
    automations_.clear();
    midiOutput_.clear();
    hostCalls_.clear();
}

// Holds no lock while polling, so the predicate may use the accessors that take recordsMutex_.
bool HostedPlugin::waitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!predicate()) {
        // A last look after the deadline catches a condition that came true during the sleep.
        if (std::chrono::steady_clock::now() >= deadline) return predicate();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::intptr_t HostedPlugin::answer(vst2::AEffect* effect, std::int32_t opcode, std::int32_t index, std::intptr_t value,
                                   void* ptr, float opt) {
    // Held for the whole answer and not recursive, so code in here must use the members directly
    // and not the locking accessors.
    const std::lock_guard<std::mutex> lock(recordsMutex_);
    // Turning the call log off leaves automation and MIDI recording on.
    if (recordHostCalls_) hostCalls_.push_back(HostCall{opcode, index, value, opt, effect, ptr != nullptr});
    switch (opcode) {
        case vst2::audioMasterVersion: return versionAnswer_;
        case vst2::audioMasterAutomate: automations_.push_back(Automation{index, opt}); return 0;
        case vst2::audioMasterGetTime:
            if (!time_) return 0;
            // The plug-in reads through the returned pointer after the lock is gone, so it gets a
            // separate copy: setTimeInfo and clearTimeInfo leave that copy alone, and only the
            // next audioMasterGetTime rewrites it.
            timeAnswer_ = *time_;
            return reinterpret_cast<std::intptr_t>(&timeAnswer_);
        case vst2::audioMasterProcessEvents: {
            std::vector<vst2::VstMidiEvent> copied;
            if (ptr != nullptr) {
                const auto* list = static_cast<const vst2::VstEvents*>(ptr);
                // The list carries numEvents pointers from events onwards, so they are reached by
                // offset and not through the array's declared size.
                const auto* events = reinterpret_cast<vst2::VstEvent* const*>(static_cast<const char*>(ptr) +
                                                                              offsetof(vst2::VstEvents, events));
                for (std::int32_t i = 0; i < list->numEvents; ++i) {
                    // Null entries are left out: of three pointers with one null, two events are
                    // kept.
                    if (events[i] == nullptr) continue;
                    vst2::VstMidiEvent event{};
                    std::memcpy(&event, events[i], sizeof event);  // every VST event is at least this long
                    copied.push_back(event);
                }
            }
            // Added even for a null or empty list, so the outer size counts the calls since the
            // last clearRecords.
            midiOutput_.push_back(std::move(copied));
            return 1;
        }
        default: return 0;
    }
}

}  // namespace mpc::testhost
