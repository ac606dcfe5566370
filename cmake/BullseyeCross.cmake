# vesk_bullseye_cross(<gnu triplet> <toolchain folder> <qemu>): the shared part
# of the ARM toolchain files. The compiler, its C and C++ libraries and
# libsodium all come from one folder that is also the sysroot, so nothing of
# Debian 12's newer C library leaks into the link (the cross C library's
# linker scripts name absolute paths, which the sysroot prefixes).
# VESK_TOOLCHAINS names where scripts/install-deps put the folders.
macro(vesk_bullseye_cross triplet folder qemu)
  if(NOT VESK_TOOLCHAINS)
    get_filename_component(VESK_TOOLCHAINS "${CMAKE_CURRENT_LIST_DIR}/../build/toolchains" ABSOLUTE)
  endif()
  set(VESK_TOOLCHAINS "${VESK_TOOLCHAINS}" CACHE PATH "Folder of the fetched Debian 11 toolchains")
  # The compiler checks read this file again in a project of their own: the
  # folder goes with them, or they look for the toolchains beside the sources.
  list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VESK_TOOLCHAINS)
  set(_sysroot "${VESK_TOOLCHAINS}/${folder}")
  if(NOT EXISTS "${_sysroot}/usr/bin/${triplet}-g++-10")
    message(FATAL_ERROR "No Debian 11 cross compiler in ${_sysroot}: run scripts/install-deps")
  endif()
  set(CMAKE_SYSROOT "${_sysroot}")
  set(CMAKE_C_COMPILER "${_sysroot}/usr/bin/${triplet}-gcc-10")
  set(CMAKE_CXX_COMPILER "${_sysroot}/usr/bin/${triplet}-g++-10")
  set(CMAKE_LIBRARY_ARCHITECTURE ${triplet})
  # glibc 2.31 builds, glibc 2.28 loads: GlibcFloor.h binds the maths
  # functions glibc 2.29 versioned anew to their older versions.
  set(CMAKE_C_FLAGS_INIT "-include ${CMAKE_CURRENT_LIST_DIR}/GlibcFloor.h")
  set(CMAKE_CXX_FLAGS_INIT "-include ${CMAKE_CURRENT_LIST_DIR}/GlibcFloor.h")
  # Debian 12's binutils (the compiler's tool folder links to them).
  set(CMAKE_AR /usr/bin/${triplet}-ar)
  set(CMAKE_RANLIB /usr/bin/${triplet}-ranlib)
  set(CMAKE_NM /usr/bin/${triplet}-nm)
  set(CMAKE_OBJDUMP /usr/bin/${triplet}-objdump)
  set(CMAKE_OBJCOPY /usr/bin/${triplet}-objcopy)
  set(CMAKE_STRIP /usr/bin/${triplet}-strip)
  set(CMAKE_READELF /usr/bin/${triplet}-readelf)
  # The test programs run on Debian 12's multiarch run time (libc6,
  # libstdc++6, libcurl4 of the system), which runs what glibc 2.31 built;
  # the check in Debian 11's own userland sets its own root.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${qemu})
  set(VESK_QEMU ${qemu})
  set(VESK_USERLAND "${VESK_TOOLCHAINS}/userland-${VESK_DEBIAN_ARCH}")
  set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
  set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
endmacro()
