/*
 * Reads the processor out of a library's ELF header, words it as a short name and compares it with
 * the name chosen when this program was compiled. One table of ARM targets serves both the advice
 * text and --arch. For --arch, archBuildCommand turns a table row into an emulator command line,
 * and runArchBuild then replaces the process with it, so control comes back only with an error
 * text.
 */
#include "tools/host/LibraryArch.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "installer/ElfFile.h"

namespace vesk::host {

namespace {

struct ArchBuild {
    const char* arch;
    const char* buildFolder;  // beside this build's folder
    const char* variable;     // names the tool instead
    const char* emulator;
    const char* root;  // the target's libraries, for qemu -L
    const char* loader;
};

// Rows are found by their arch word. A library of a processor without a row, such as armel or
// i386, still gets the first sentence of archAdvice, but no command to run it with.
const ArchBuild kArchBuilds[] = {
    {"arm64", "aarch64", "VESK_HOST_ARM64", "qemu-aarch64", "/usr/aarch64-linux-gnu", "/lib/ld-linux-aarch64.so.1"},
    {"armhf", "armhf", "VESK_HOST_ARMHF", "qemu-arm", "/usr/arm-linux-gnueabihf", "/lib/ld-linux-armhf.so.3"},
};

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// This program's folder's build root: tools/host/vesk-host lies three levels below it.
std::string buildsFolder() {
    // readlink writes no terminating zero, so the path is built from the returned length.
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "";
    std::string path(self, static_cast<std::size_t>(n));
    // Four cuts, because the first takes off the program's own name:
    // /w/build/x/tools/host/vesk-host becomes /w/build/x/tools/host, then /w/build/x/tools,
    // /w/build/x and /w/build.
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
    char header[elf::kElfHeaderBytes] = {};
    file.read(header, sizeof header);
    elf::ElfIdentity identity;
    std::string error;
    // The count of bytes really read goes along, since the buffer is zero-filled: a file that did
    // not open gives 0, a short one less than a full header.
    if (!elf::readElfIdentity(header, static_cast<std::size_t>(file.gcount()), identity, error)) return "";
    switch (identity.machine) {
        case elf::kMachineX86_64: return "x86_64";
        case elf::kMachineX86: return "i386";
        case elf::kMachineAarch64: return "arm64";
        case elf::kMachineArm:
            // Both 32-bit ARM variants share one machine number; only the hard-float flag in the
            // header tells them apart. A 64-bit file with that number contradicts itself and
            // counts as unknown.
            if (identity.is64) return "";
            return (identity.flags & elf::kArmHardFloat) != 0 ? "armhf" : "armel";
        default: return "";
    }
}

// The hard-float test has to stand before the plain __arm__ one, because such a compiler defines
// both macros.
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
    std::string advice = "it is built for " + arch + "; this vesk-host runs " + hostArch() + " libraries";
    for (const ArchBuild& build : kArchBuilds)
        if (arch == build.arch)
            advice += "\n  run it with the " + arch + " build under qemu: vesk-host --arch " + arch + " [options] " +
                      path + "  (after scripts/test " + build.buildFolder + ")";
    return advice;
}

bool archBuildCommand(const std::string& arch, const std::vector<std::string>& arguments,
                      std::vector<std::string>& command, std::string& error) {
    const ArchBuild* build = nullptr;
    for (const ArchBuild& candidate : kArchBuilds)
        if (arch == candidate.arch) build = &candidate;
    if (build == nullptr) {
        error = "--arch wants arm64 or armhf, not \"" + arch + "\"";
        return false;
    }
    std::string tool;
    // A variable that is set but empty counts as unset, so the build folder is used.
    if (const char* named = std::getenv(build->variable); named != nullptr && *named != '\0') {
        tool = named;
    } else {
        tool = buildsFolder() + "/" + build->buildFolder + "/tools/host/vesk-host";
    }
    if (!exists(tool)) {
        error = "no " + arch + " build of vesk-host at " + tool + " (scripts/test " + build->buildFolder +
                " builds it; " + build->variable + " names another)";
        return false;
    }
    command = {build->emulator};
    // qemu finds the target's loader itself when the system has it in /lib.
    if (!exists(build->loader) && exists(build->root)) {
        // Options for qemu must come before the tool's path; whatever follows that path is handed
        // to the tool as its own arguments.
        command.push_back("-L");
        command.push_back(build->root);
    }
    command.push_back(tool);
    command.insert(command.end(), arguments.begin(), arguments.end());
    return true;
}

bool thisBuildCommand(const std::vector<std::string>& arguments, std::vector<std::string>& command,
                      std::string& error) {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        error = std::string("cannot find this vesk-host: ") + std::strerror(errno);
        return false;
    }
    command = {std::string(self, static_cast<std::size_t>(n))};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return true;
}

std::string runArchBuild(const std::string& arch, const std::vector<std::string>& arguments) {
    std::vector<std::string> command;
    std::string error;
    if (!archBuildCommand(arch, arguments, command, error)) return error;
    std::vector<char*> argv;
    // The pointers lead into the strings of `command`, which therefore must not change or go away
    // before execvp. The null added after them marks the end of the list.
    for (std::string& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    // Looks the emulator up in PATH and does not return on success, so the line after it runs only
    // on failure, while errno still holds the reason.
    execvp(argv[0], argv.data());
    return std::string("cannot run ") + command[0] + ": " + std::strerror(errno);
}

}  // namespace vesk::host
