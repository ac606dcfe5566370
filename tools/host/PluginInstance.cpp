/*
 * Loads a shared library, finds its VST 2 entry point, creates an instance tied to the answering
 * host and forwards calls to it. open has to succeed before the forwarding methods have an effect;
 * without an instance they do nothing, and those with a numeric result give 0. close ends the
 * instance but leaves the library loaded until the destructor.
 */
#include "PluginInstance.h"

#include <dlfcn.h>

#include <cstring>
#include <vector>

#include "HostCallback.h"

namespace vesk::host {

namespace {

using EntryPoint = vst2::AEffect* (*)(vst2::HostCallback);

}  // namespace

PluginInstance::~PluginInstance() {
    // The instance's code lives in the library, so effClose has to run before dlclose can unmap
    // it.
    close();
    if (library_ != nullptr) dlclose(library_);
}

bool PluginInstance::open(const std::string& libraryPath, std::string& error) {
    // library_ stays set after close and after a missing entry point, so this object then refuses
    // another open; a failed dlopen leaves it null and allows one.
    if (effect_ != nullptr || library_ != nullptr) {
        error = "a plug-in is already loaded";
        return false;
    }
    library_ = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) {
        const char* reason = dlerror();
        error = reason != nullptr ? reason : "cannot load " + libraryPath;
        return false;
    }
    void* symbol = dlsym(library_, "VSTPluginMain");
    if (symbol == nullptr) symbol = dlsym(library_, "main");
    if (symbol == nullptr) {
        error = "neither VSTPluginMain nor main is exported: not a VST 2 plug-in";
        return false;
    }
    EntryPoint entryPoint = nullptr;
    // Copying the bytes avoids a direct cast from object pointer to function pointer, which C++
    // supports only conditionally.
    std::memcpy(&entryPoint, &symbol, sizeof entryPoint);
    effect_ = mpc::testhost::createInstance(host_, entryPoint, true);
    if (effect_ == nullptr) {
        error = "the plug-in returned no instance";
        return false;
    }
    return true;
}

void PluginInstance::close() {
    if (effect_ == nullptr) return;
    vst2::AEffect* const closing = effect_;
    // Cleared before effClose, so a call back into this object during shutdown finds no instance.
    effect_ = nullptr;
    // effClose stops the plug-in's threads; only then may its calls go unanswered.
    closing->dispatcher(closing, vst2::effClose, 0, 0, nullptr, 0.0f);
    mpc::testhost::forgetInstance(closing);
}

std::intptr_t PluginInstance::dispatch(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr,
                                       float opt) {
    if (effect_ == nullptr || effect_->dispatcher == nullptr) return 0;
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

void PluginInstance::setParameter(std::int32_t index, float value) {
    if (effect_ != nullptr && effect_->setParameter != nullptr) effect_->setParameter(effect_, index, value);
}

float PluginInstance::getParameter(std::int32_t index) {
    if (effect_ == nullptr || effect_->getParameter == nullptr) return 0.0f;
    return effect_->getParameter(effect_, index);
}

void PluginInstance::processReplacing(float** inputs, float** outputs, std::int32_t sampleFrames) {
    if (effect_ != nullptr && effect_->processReplacing != nullptr)
        effect_->processReplacing(effect_, inputs, outputs, sampleFrames);
}

std::string PluginInstance::text(std::int32_t opcode, std::int32_t index, std::size_t room) {
    // A request left unanswered leaves the zeros in place and gives an empty string.
    std::vector<char> buffer(room + 1, '\0');
    dispatch(opcode, index, 0, buffer.data());
    return std::string(buffer.data());
}

}  // namespace vesk::host
