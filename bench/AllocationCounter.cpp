// malloc, calloc, realloc and the aligned allocators of the C library,
// forwarded to glibc's own entry points and counted on threads that asked
// for it. The executable must export these symbols (ENABLE_EXPORTS) so that
// libraries opened with dlopen bind to them.
#include "bench/AllocationCounter.h"

#include <cerrno>
#include <cstddef>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* pointer);
}

namespace {

// Constant-initialised, so reading them never allocates.
thread_local bool counting = false;
thread_local std::uint64_t allocations = 0;

inline void count() {
    if (counting) ++allocations;
}

}  // namespace

namespace bench {

void startCountingAllocations() {
    allocations = 0;
    counting = true;
}

std::uint64_t stopCountingAllocations() {
    counting = false;
    return allocations;
}

}  // namespace bench

extern "C" {

void* malloc(std::size_t size) noexcept {
    count();
    return __libc_malloc(size);
}

void* calloc(std::size_t count_, std::size_t size) noexcept {
    count();
    return __libc_calloc(count_, size);
}

void* realloc(void* pointer, std::size_t size) noexcept {
    count();
    return __libc_realloc(pointer, size);
}

void free(void* pointer) noexcept { __libc_free(pointer); }

void* memalign(std::size_t alignment, std::size_t size) noexcept {
    count();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
    count();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** result, std::size_t alignment, std::size_t size) noexcept {
    count();
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* pointer = __libc_memalign(alignment, size);
    if (pointer == nullptr) return ENOMEM;
    *result = pointer;
    return 0;
}

}  // extern "C"
