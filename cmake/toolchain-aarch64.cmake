# 64-bit ARM Linux (glibc) with Debian 11's gcc-10 cross compiler and glibc
# 2.31, fetched by scripts/install-deps into build/toolchains: what we build
# loads on devices with a C library back to 2.28. Tests run under qemu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(VESK_DEBIAN_ARCH arm64)
include(${CMAKE_CURRENT_LIST_DIR}/BullseyeCross.cmake)
vesk_bullseye_cross(aarch64-linux-gnu bullseye-aarch64 qemu-aarch64)
