#include "base/KeepLoaded.h"

#include <dlfcn.h>

#include <mutex>

namespace vesk {

void keepThisLibraryLoaded() {
    static std::once_flag once;
    std::call_once(once, [] {
        Dl_info info{};
        if (dladdr(reinterpret_cast<void*>(&keepThisLibraryLoaded), &info) == 0 || info.dli_fname == nullptr) return;
        // RTLD_NOLOAD: only marks the library already loaded; the handle is kept on purpose.
        dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    });
}

}  // namespace vesk
