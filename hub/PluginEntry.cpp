// The hub is the plug-in this library's entry point creates.
#include "hub/VeskHub.h"

mpc::Plugin* mpc::createPluginInstance() {
    // Out of memory or no thread for the worker: the host gets no instance.
    try {
        return new vesk::VeskHub();
    } catch (...) {
        return nullptr;
    }
}
