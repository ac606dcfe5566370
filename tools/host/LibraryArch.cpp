#include "tools/host/LibraryArch.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace vesk::host {

namespace {

constexpr std::uint16_t kMachine386 = 3;
constexpr std::uint16_t kMachineArm = 40;
constexpr std::uint16_t kMachineX86_64 = 62;
constexpr std::uint16_t kMachineAarch64 = 183;
constexpr std::uint32_t kArmHardFloat = 0x400;  // EF_ARM_ABI_FLOAT_HARD

struct ArchBuild {
    const char* arch;
    const char* buildFolder;  // beside this build's folder
    const char* variable;     // names the tool instead
    const char* emulator;
    const char* root;  // the target's libraries, for qemu -L
    const char* loader;
};

const ArchBuild kArchBuilds[] = {
    {"arm64", "aarch64", "VESK_HOST_ARM64", "qemu-aarch64", "/usr/aarch64-linux-gnu", "/lib/ld-linux-aarch64.so.1"},
    {"armhf", "armhf", "VESK_HOST_ARMHF", "qemu-arm", "/usr/arm-linux-gnueabihf", "/lib/ld-linux-armhf.so.3"},
};

std::uint32_t little(const unsigned char* bytes, int count) {
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// This program's folder's build root: tools/host/vesk-host lies three levels below it.
std::string buildsFolder() {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "";
    std::string path(self, static_cast<std::size_t>(n));
    for (int level = 0; level < 4; ++level) {
        const std::size_t slash = path.find_last_of('/');
        if (slash == std::string::npos) return "";
        path.erase(slash);
    }
    return path;
}

}  // namespace

std::string libraryArch(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    unsigned char header[52] = {};
    if (!file.read(reinterpret_cast<char*>(header), sizeof header)) return "";
    if (std::memcmp(header, "\x7f" "ELF", 4) != 0 || header[5] != 1) return "";  // little-endian only
    const bool wide = header[4] == 2;
    const std::uint32_t machine = little(header + 18, 2);
    switch (machine) {
        case kMachineX86_64: return "x86_64";
        case kMachine386: return "i386";
        case kMachineAarch64: return "arm64";
        case kMachineArm:
            if (wide) return "";
            return (little(header + 36, 4) & kArmHardFloat) != 0 ? "armhf" : "armel";
        default: return "";
    }
}

std::string hostArch() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "arm64";
#elif defined(__arm__) && defined(__ARM_PCS_VFP)
    return "armhf";
#elif defined(__arm__)
    return "armel";
#elif defined(__i386__)
    return "i386";
#else
    return "";
#endif
}

std::string archAdvice(const std::string& path) {
    const std::string arch = libraryArch(path);
    if (arch.empty() || arch == hostArch()) return "";
    std::string advice = path + " is built for " + arch + "; this vesk-host runs " + hostArch() + " libraries";
    for (const ArchBuild& build : kArchBuilds)
        if (arch == build.arch)
            advice += "\n  run it with the " + arch + " build under qemu: vesk-host --arch " + arch +
                      " [options] " + path + "  (after scripts/test " + build.buildFolder + ")";
    return advice;
}

std::string runArchBuild(const std::string& arch, const std::vector<std::string>& arguments) {
    const ArchBuild* build = nullptr;
    for (const ArchBuild& candidate : kArchBuilds)
        if (arch == candidate.arch) build = &candidate;
    if (build == nullptr) return "--arch wants arm64 or armhf, not \"" + arch + "\"";
    std::string tool;
    if (const char* named = std::getenv(build->variable); named != nullptr && *named != '\0') {
        tool = named;
    } else {
        tool = buildsFolder() + "/" + build->buildFolder + "/tools/host/vesk-host";
    }
    if (!exists(tool))
        return "no " + arch + " build of vesk-host at " + tool + " (scripts/test " + build->buildFolder +
               " builds it; " + build->variable + " names another)";
    std::vector<std::string> command{build->emulator};
    // qemu finds the target's loader itself when the system has it in /lib.
    if (!exists(build->loader) && exists(build->root)) {
        command.push_back("-L");
        command.push_back(build->root);
    }
    command.push_back(tool);
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    return std::string("cannot run ") + build->emulator + ": " + std::strerror(errno);
}

}  // namespace vesk::host
