#pragma once
// Whether the dynamic loader of a device can load a library as a VST 2
// plug-in, read from the library's bytes (ElfFile.h): the host enters it
// through VSTPluginMain, and a device offers a plug-in its C library and
// nothing more. Shared by the hub (for its own successor, against the C
// library it runs on) and vesk-publish (against the oldest C library the
// MPC builds load on).
#include <cstddef>
#include <string>

#include "installer/ElfFile.h"

namespace vesk {

// Empty when the library loads on a device whose C library is
// cLibraryVersion ("2.28"); otherwise what stops it, as words that follow
// the library's name ("needs libfoo.so.1, ..."). The library must define
// VSTPluginMain as a global function among its dynamic symbols, name only
// libraries of the C library's own set (libc, libm, libdl, libpthread,
// librt, the dynamic loader), need no GLIBC_ version above cLibraryVersion
// and nothing of the C++ runtime (GLIBCXX_, CXXABI_).
// alsoOffered, when given: libraries and version names the host carries
// besides (an instrumented test host carries the sanitizer's and the C++
// runtime, which the hub built for it needs).
std::string pluginLoadProblem(const void* data, std::size_t size, const std::string& cLibraryVersion,
                              const elf::LoaderNeeds* alsoOffered = nullptr);

}  // namespace vesk
