// The libFuzzer entry of one target, chosen when the executable is built
// (VESK_FUZZ_TARGET names one of the functions of FuzzTargets.h).
#include "tests/fuzz/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return vesk::fuzz::VESK_FUZZ_TARGET(data, size);
}
