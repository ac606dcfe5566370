#pragma once
// Flush-to-zero for the length of one processing pass: denormal results are
// replaced by zero so they cost nothing. The floating-point control register
// is saved on entry and restored on exit, so the host thread keeps its mode.
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace mpc {

class ScopedFlushToZero {
public:
    ScopedFlushToZero() {
#if defined(__aarch64__)
        std::uint64_t fpcr = 0;
        asm volatile("mrs %0, fpcr" : "=r"(fpcr));
        saved = fpcr;
        fpcr |= kFlushBit;
        asm volatile("msr fpcr, %0" : : "r"(fpcr));
#elif defined(__arm__) && defined(__ARM_PCS_VFP)
        std::uint32_t fpscr = 0;
        asm volatile("vmrs %0, fpscr" : "=r"(fpscr));
        saved = fpscr;
        fpscr |= static_cast<std::uint32_t>(kFlushBit);
        asm volatile("vmsr fpscr, %0" : : "r"(fpscr));
#elif defined(__x86_64__) || defined(__i386__)
        const unsigned int csr = _mm_getcsr();
        saved = csr;
        _mm_setcsr(csr | static_cast<unsigned int>(kFlushBit));
#endif
    }

    ~ScopedFlushToZero() {
#if defined(__aarch64__)
        const std::uint64_t fpcr = saved;
        asm volatile("msr fpcr, %0" : : "r"(fpcr));
#elif defined(__arm__) && defined(__ARM_PCS_VFP)
        const auto fpscr = static_cast<std::uint32_t>(saved);
        asm volatile("vmsr fpscr, %0" : : "r"(fpscr));
#elif defined(__x86_64__) || defined(__i386__)
        _mm_setcsr(static_cast<unsigned int>(saved));
#endif
    }

    ScopedFlushToZero(const ScopedFlushToZero&) = delete;
    ScopedFlushToZero& operator=(const ScopedFlushToZero&) = delete;

private:
#if defined(__aarch64__) || defined(__arm__)
    static constexpr std::uint64_t kFlushBit = std::uint64_t{1} << 24;  // FZ in FPCR / FPSCR
#else
    static constexpr std::uint64_t kFlushBit = std::uint64_t{1} << 15;  // FTZ in MXCSR
#endif
    std::uint64_t saved = 0;
};

}  // namespace mpc
