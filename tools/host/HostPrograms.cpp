// The plug-in's programs and its values as a whole, for program and bank files.
#include "tools/host/HostSession.h"

namespace vesk::host {

// Like the other queries on the effect record here, this takes no lock and answers 0 when there is
// no record.
std::int32_t HostSession::pluginId() const {
    const vst2::AEffect* effect = plugin_.effect();
    return effect == nullptr ? 0 : effect->uniqueID;
}

std::int32_t HostSession::pluginVersion() const {
    const vst2::AEffect* effect = plugin_.effect();
    return effect == nullptr ? 0 : effect->version;
}

std::int32_t HostSession::programCount() const {
    const vst2::AEffect* effect = plugin_.effect();
    // A negative count in the record is treated as none, so callers can use the result as a loop
    // bound.
    return effect == nullptr || effect->numPrograms < 0 ? 0 : effect->numPrograms;
}

std::int32_t HostSession::inputCount() const {
    const vst2::AEffect* effect = plugin_.effect();
    return effect == nullptr || effect->numInputs < 0 ? 0 : effect->numInputs;
}

std::int32_t HostSession::outputCount() const {
    const vst2::AEffect* effect = plugin_.effect();
    return effect == nullptr || effect->numOutputs < 0 ? 0 : effect->numOutputs;
}

std::int32_t HostSession::currentProgram() {
    const std::lock_guard<std::mutex> guard(lock_);
    return static_cast<std::int32_t>(plugin_.dispatch(vst2::effGetProgram));
}

std::string HostSession::programName(std::int32_t index) {
    // The current program has its own opcode. The indexed one asks for another program's name
    // without a call to switch to it.
    if (index == kCurrentProgram) {
        const std::lock_guard<std::mutex> guard(lock_);
        return text(vst2::effGetProgramName, 0);
    }
    const std::lock_guard<std::mutex> guard(lock_);
    return text(vst2::effGetProgramNameIndexed, index);
}

void HostSession::setProgram(std::int32_t index) {
    const std::lock_guard<std::mutex> guard(lock_);
    // The index is passed on unchecked; keeping it below programCount is up to the caller.
    plugin_.dispatch(vst2::effSetProgram, 0, index);
}

void HostSession::setProgramName(const std::string& name) {
    const std::lock_guard<std::mutex> guard(lock_);
    // The opcode takes a writable, zero-terminated buffer, so the name is copied instead of
    // casting its const away.
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    plugin_.dispatch(vst2::effSetProgramName, 0, 0, buffer.data());
}

// Read under one lock, so a change made through the session cannot fall between two values.
// parameterCount is called with lock_ held and must not take it.
std::vector<float> HostSession::values() {
    const std::lock_guard<std::mutex> guard(lock_);
    std::vector<float> result;
    for (std::int32_t i = 0; i < parameterCount(); ++i) result.push_back(plugin_.getParameter(i));
    return result;
}

void HostSession::setValues(const std::vector<float>& values) {
    const std::lock_guard<std::mutex> guard(lock_);
    // The shorter side decides: 10 values for 8 parameters set 8, and 5 values leave the last 3 as
    // they were.
    for (std::size_t i = 0; i < values.size() && i < names_.size(); ++i)
        plugin_.setParameter(static_cast<std::int32_t>(i), values[i]);
}

}  // namespace vesk::host
