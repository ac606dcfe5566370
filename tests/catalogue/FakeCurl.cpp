// Compiled twice: the complete stand-in, and with FAKE_CURL_MINIMAL one that
// lacks the optional entry points (curl_global_init, curl_easy_strerror,
// curl_easy_reset and the list functions).
#include "tests/catalogue/FakeCurl.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using WriteFunction = std::size_t (*)(char*, std::size_t, std::size_t, void*);
using ProgressFunction = int (*)(void*, std::int64_t, std::int64_t, std::int64_t, std::int64_t);

// Plays libcurl without a network: the test scripts a transfer in one shared state, and the calls
// the client makes are recorded there. A handle keeps the callbacks and buffers passed to
// curl_easy_setopt, and curl_easy_perform drives them with the scripted chunks before giving the
// scripted result. The write function must therefore be set before a perform that has data to
// deliver. curl_easy_getinfo answers from the same script, and cleanup deletes the handle.
struct Handle {
    char* errorBuffer = nullptr;
    WriteFunction write = nullptr;
    void* writeData = nullptr;
    ProgressFunction progress = nullptr;
    void* progressData = nullptr;
};

// The layout of libcurl's struct curl_slist.
struct Slist {
    char* data;
    Slist* next;
};

// Internal to the library, so the complete and the minimal build each have their own state when
// both are loaded in one process.
FakeCurlState state;
Handle* lastHandle = nullptr;

}  // namespace

extern "C" {

__attribute__((visibility("default"))) FakeCurlState* fakeCurlState() { return &state; }

#ifndef FAKE_CURL_MINIMAL
__attribute__((visibility("default"))) int curl_global_init(long flags) {
    ++state.globalInitCalls;
    state.globalInitFlags = flags;
    return 0;
}

__attribute__((visibility("default"))) const char* curl_easy_strerror(int code) {
    // One static buffer, overwritten by the next call, so the text must be used or copied before
    // then.
    static char text[64];
    std::snprintf(text, sizeof text, "fake strerror %d", code);
    return text;
}

__attribute__((visibility("default"))) void* curl_slist_append(void* list, const char* text) {
    auto* entry = new Slist{strdup(text), nullptr};
    // A null list starts a new one; otherwise the entry goes to the tail and the head comes back
    // unchanged.
    if (list == nullptr) return entry;
    auto* last = static_cast<Slist*>(list);
    while (last->next != nullptr) last = last->next;
    last->next = entry;
    return list;
}

// A handle cleared for the next transfer of a session: its options start over.
__attribute__((visibility("default"))) void curl_easy_reset(void* handle) {
    state.options.clear();
    state.infoRequests.clear();
    *static_cast<Handle*>(handle) = Handle();
}

__attribute__((visibility("default"))) void curl_slist_free_all(void* list) {
    ++state.slistFrees;
    for (auto* entry = static_cast<Slist*>(list); entry != nullptr;) {
        // Read before the entry is deleted, since the link lives inside it.
        Slist* next = entry->next;
        std::free(entry->data);
        delete entry;
        entry = next;
    }
}
#endif

__attribute__((visibility("default"))) void* curl_easy_init() {
    ++state.initCalls;
    // A failed init is still counted, but the records of the previous handle stay as they were.
    if (state.initFails) return nullptr;
    state.options.clear();
    state.infoRequests.clear();
    state.cleanedUpSameHandle = false;
    lastHandle = new Handle;
    return lastHandle;
}

__attribute__((visibility("default"))) int curl_easy_setopt(void* handle, int option, ...) {
    auto* h = static_cast<Handle*>(handle);
    FakeCurlOption record;
    record.option = option;
    va_list args;
    va_start(args, option);
    // The option's number decides which type is read from the variable arguments. For example, 78
    // is read as a long and 10002 as an object pointer; reading the wrong type would be undefined.
    if (option < 10000) {
        record.number = va_arg(args, long);
    } else if (option < 20000) {
        void* pointer = va_arg(args, void*);
        record.pointer = pointer;
        if (option == 10002 || option == 10018 || option == 10065) record.text = static_cast<const char*>(pointer);
        if (option == 10203 && pointer != nullptr) record.text = static_cast<Slist*>(pointer)->data;
        if (option == 10010) h->errorBuffer = static_cast<char*>(pointer);
        if (option == 10001) h->writeData = pointer;
        if (option == 10057) h->progressData = pointer;
    } else if (option == 20219) {
        h->progress = va_arg(args, ProgressFunction);
        record.pointer = reinterpret_cast<const void*>(h->progress);
    } else {
        WriteFunction function = va_arg(args, WriteFunction);
        record.pointer = reinterpret_cast<const void*>(function);
        if (option == 20011) h->write = function;
    }
    va_end(args);
    // Recorded even when refused below, so a test sees the attempt and the positions of later
    // options do not shift.
    state.options.push_back(record);
    return option == state.refusedOption ? 48 : 0;
}

__attribute__((visibility("default"))) int curl_easy_perform(void* handle) {
    auto* h = static_cast<Handle*>(handle);
    ++state.performCalls;
    if (state.hugeWrite) {
        // More bytes than any vector may hold; the data is never read.
        static char byte = 0;
        // The largest ptrdiff_t plus one, a size the write function cannot append to a vector.
        const std::size_t count = static_cast<std::size_t>(PTRDIFF_MAX) + 1;
        if (h->write(&byte, 1, count, h->writeData) != count) {
            if (h->errorBuffer != nullptr) std::strcpy(h->errorBuffer, "Failure writing output to destination");
            return 23;
        }
    }
    // Copied, because the write function takes a mutable pointer and must not alter the script.
    for (std::string chunk : state.chunks) {
        if (h->write(chunk.data(), 1, chunk.size(), h->writeData) != chunk.size()) {
            // What libcurl itself does when the write function refuses data.
            if (h->errorBuffer != nullptr) std::strcpy(h->errorBuffer, "Failure writing output to destination");
            return 23;
        }
        // Run before the progress callback, so a stop requested here ends the transfer before the
        // next chunk.
        if (state.afterChunk != nullptr) state.afterChunk(state.afterChunkContext);
        // Like libcurl: a progress callback that answers non-zero ends the transfer.
        if (h->progress != nullptr && h->progress(h->progressData, 0, 0, 0, 0) != 0) {
            if (h->errorBuffer != nullptr) std::strcpy(h->errorBuffer, "Callback aborted");
            return 42;
        }
    }
    // Reached when no callback ended the transfer; the text is cut to 255 characters and a
    // terminator.
    if (!state.errorText.empty() && h->errorBuffer != nullptr)
        std::snprintf(h->errorBuffer, 256, "%s", state.errorText.c_str());
    return state.result;
}

__attribute__((visibility("default"))) int curl_easy_getinfo(void*, int info, ...) {
    state.infoRequests.push_back(info);
    // Other requests are recorded too, but answered with an error and without touching the
    // caller's variable.
    if (info != 0x200002 && info != 0x200019) return 43;
    va_list args;
    va_start(args, info);
    long* value = va_arg(args, long*);
    va_end(args);
    *value = info == 0x200002 ? state.status : state.osErrno;
    return 0;
}

__attribute__((visibility("default"))) void curl_easy_cleanup(void* handle) {
    ++state.cleanupCalls;
    // Compared before the delete, while the pointer is still valid.
    state.cleanedUpSameHandle = handle == lastHandle;
    delete static_cast<Handle*>(handle);
    if (handle == lastHandle) lastHandle = nullptr;
}

}  // extern "C"
