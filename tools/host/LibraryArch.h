#pragma once
// Which processor a shared library is built for, read from its ELF header,
// so that a library the loader refuses can be named for what it is; and the
// ARM builds of vesk-host, run under qemu-user on another machine.
#include <string>
#include <vector>

namespace vesk::host {

// "arm64", "armhf", "armel", "x86_64", "i386", or "" when the file is no ELF
// file or its processor is none of these.
std::string libraryArch(const std::string& path);
// The processor this vesk-host is built for, in the same words.
std::string hostArch();

// Why a library that did not load cannot be loaded here, with the way to run
// it; "" when its processor is this one (or unknown).
std::string archAdvice(const std::string& path);

// --arch NAME: runs the ARM build of vesk-host (build/aarch64 or build/armhf
// beside this build, or $VESK_HOST_ARM64 / $VESK_HOST_ARMHF) under qemu with
// the remaining arguments. Returns only when that failed, with the reason.
std::string runArchBuild(const std::string& arch, const std::vector<std::string>& arguments);
// The command line that runs the ARM build of vesk-host for `arch` with
// these arguments under qemu, as --arch finds it.
bool archBuildCommand(const std::string& arch, const std::vector<std::string>& arguments,
                      std::vector<std::string>& command, std::string& error);
// The command line that runs this very vesk-host with these arguments.
bool thisBuildCommand(const std::vector<std::string>& arguments, std::vector<std::string>& command,
                      std::string& error);

}  // namespace vesk::host
