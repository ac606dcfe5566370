#pragma once
// Reads and sets the flush-to-zero bit of the calling thread's floating-point
// control register (FPCR bit 24 on 64-bit ARM, FPSCR bit 24 on 32-bit ARM,
// MXCSR bit 15 on x86-64), for observing the processing pass from outside.
#include <cstdint>

namespace testplugin {

#if defined(__aarch64__)
inline std::uint64_t readControlRegister() {
    std::uint64_t value = 0;
    asm volatile("mrs %0, fpcr" : "=r"(value));
    return value;
}
inline void writeControlRegister(std::uint64_t value) { asm volatile("msr fpcr, %0" : : "r"(value)); }
constexpr std::uint64_t kFlushToZeroBit = std::uint64_t{1} << 24;
#elif defined(__arm__)
inline std::uint64_t readControlRegister() {
    std::uint32_t value = 0;
    asm volatile("vmrs %0, fpscr" : "=r"(value));
    return value;
}
inline void writeControlRegister(std::uint64_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    asm volatile("vmsr fpscr, %0" : : "r"(bits));
}
constexpr std::uint64_t kFlushToZeroBit = std::uint64_t{1} << 24;
#elif defined(__x86_64__)
inline std::uint64_t readControlRegister() {
    std::uint32_t value = 0;
    asm volatile("stmxcsr %0" : "=m"(value));
    return value;
}
inline void writeControlRegister(std::uint64_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    asm volatile("ldmxcsr %0" : : "m"(bits));
}
constexpr std::uint64_t kFlushToZeroBit = std::uint64_t{1} << 15;
#else
#error "no flush-to-zero control register known for this architecture"
#endif

inline bool flushToZeroOn() { return (readControlRegister() & kFlushToZeroBit) != 0; }

inline void setFlushToZero(bool on) {
    const std::uint64_t value = readControlRegister();
    writeControlRegister(on ? (value | kFlushToZeroBit) : (value & ~kFlushToZeroBit));
}

}  // namespace testplugin
