/*
 * Judges whether the hub would show a plug-in package as installed and whether the device could
 * load its libraries, adding each finding to problems. checkPluginPackage compares the version in
 * plugin.json with the expected one, then goes through the sampled files that isLibraryName
 * accepts and notes for arm64 and arm32 whether a usable library turned up. Those two flags decide
 * the closing complaint, so the file loop has to run first.
 */
#include "tools/publish/PluginPackageCheck.h"

#include <cctype>

#include "base/Paths.h"
#include "config/BuildSettings.h"
#include "installer/ElfFile.h"
#include "installer/PluginJson.h"
#include "installer/PluginLoadCheck.h"

namespace vesk::publish {

namespace {

bool isArmBuild(const std::string& processor) { return processor == "arm64" || processor == "arm32"; }

}  // namespace

// Works from the last ".so" in the name. "libfoo.so" and "libfoo.so.1.2" pass; "foo.sound" fails
// on the character after ".so", and a bare ".so" has no name before it.
bool isLibraryName(const std::string& name) {
    const std::size_t at = name.rfind(".so");
    if (at == std::string::npos || at == 0) return false;
    if (at + 3 == name.size()) return true;
    // A versioned name: ".so" and then only dots and digits, as in libfoo.so.1.2.
    if (name[at + 3] != '.') return false;
    // The cast is needed because isdigit is undefined for negative char values. The last character
    // must be a digit, so "libfoo.so.1." is refused.
    for (std::size_t i = at + 3; i < name.size(); ++i)
        if (name[i] != '.' && !std::isdigit(static_cast<unsigned char>(name[i]))) return false;
    return std::isdigit(static_cast<unsigned char>(name.back())) != 0;
}

void checkPluginPackage(const std::vector<FileSample>& samples,
                        const std::vector<std::pair<std::string, std::string>>& elfFiles, const std::string* pluginJson,
                        const std::string& build, const std::string& version, const CommandOptions& options,
                        const std::string& label, std::vector<std::string>& problems) {
    const std::string floor = VESK_BUILD_GLIBC_FLOOR;
    const std::string named = pluginJson == nullptr ? std::string() : pluginJsonVersion(*pluginJson);
    // True when the complaint is wanted, not when the file is absent.
    const bool missing = !options.allowPlugin.count("plugin-json");
    // At most one of the three is reported. Allowing "plugin-json" silences the first two only: a
    // version that is named is still compared.
    if (pluginJson == nullptr && missing)
        problems.push_back(label + "no plugin.json at the top of the package naming version " + version +
                           ": the hub would show the plug-in as not installed after installing it");
    else if (pluginJson != nullptr && named.empty() && missing)
        problems.push_back(label + "plugin.json names no version (the hub reads {\"version\": \"" + version +
                           "\"}): the hub would show the plug-in as not installed after installing it");
    else if (!named.empty() && named != version && !options.allowPlugin.count("version"))
        problems.push_back(label + "plugin.json names version " + named + ", but the plugin line says " + version +
                           ": every hub that installs it would offer the update again and again");

    bool arm64 = false, arm32 = false, otherProcessor = false;
    for (const FileSample& sample : samples) {
        // An AppleDouble file ("._X.so") is desktop litter, named as such.
        const std::string name = lastComponent(sample.path);
        // A file skipped here raises no complaint, but it does not count as a library for either
        // build either.
        if (!isLibraryName(name) || name.compare(0, 2, "._") == 0 || isAllowedFile(options, sample.path)) continue;
        const std::string* bytes = nullptr;
        // bytes stays null when the file did not arrive whole, which the two branches below split
        // into ELF files known by their head alone and files that are not ELF.
        for (const auto& [path, whole] : elfFiles)
            if (path == sample.path) bytes = &whole;
        elf::ElfIdentity identity;
        std::string error;
        if (bytes == nullptr && elf::looksLikeElf(sample.head.data(), sample.head.size())) {
            // Too large to be read whole: its header still names its processor.
            if (elf::readElfIdentity(sample.head.data(), sample.head.size(), identity, error)) {
                const std::string processor = elf::processorName(identity);
                // A library for a processor the maker allowed sets both flags, so it also settles
                // the question of a missing arm64 or arm32 library.
                const bool allowed = options.allowProcessors.count(processor) > 0;
                arm64 = arm64 || allowed || processor == "arm64";
                arm32 = arm32 || allowed || processor == "arm32";
            }
            continue;
        }
        if (bytes == nullptr) {
            problems.push_back(label + sample.path +
                               " is not a shared library (not an ELF file): the MPC could not load it");
            continue;
        }
        // The checks run in this order and stop at the first that fails, so error holds that one's
        // reason.
        if (!elf::readElfIdentity(bytes->data(), bytes->size(), identity, error) ||
            !elf::isLoadableSharedLibrary(bytes->data(), bytes->size(), error)) {
            problems.push_back(label + sample.path + " is not a library the MPC can load (" + error + ")");
            continue;
        }
        const std::string processor = elf::processorName(identity);
        const bool allowed = options.allowProcessors.count(processor) > 0;
        // A library for a processor no MPC has (named with --allow-processor)
        // has no device to be checked against; a wrong one is named by checkProcessors.
        if (isArmBuild(processor)) {
            // An empty answer means no problem. Otherwise the loop moves on before the flags are
            // set, so a library that cannot load is not counted as found.
            const std::string problem = pluginLoadProblem(bytes->data(), bytes->size(), floor);
            if (!problem.empty()) {
                problems.push_back(label + sample.path + " " + problem + ": an MPC with C library " + floor +
                                   " could not load it");
                continue;
            }
        }
        arm64 = arm64 || allowed || processor == "arm64";
        arm32 = arm32 || allowed || processor == "arm32";
        otherProcessor = otherProcessor || (!allowed && !isArmBuild(processor));
        // For build "arm64" an arm32 library sets this; for "any" both are welcome and only a
        // processor outside the two does, through the line above.
        otherProcessor = otherProcessor || (!allowed && build != "any" && processor != build);
    }
    // A package of one build whose library is built for another processor
    // is named for that already.
    if (options.allowPlugin.count("library") || (build != "any" && otherProcessor)) return;
    // The flags are copied into the list here, after the loop has settled them. Build "arm64"
    // skips the arm32 turn, while "any" needs both: with just an arm64 library it gets one
    // complaint, for arm32.
    for (const auto& [name, found] : {std::pair<std::string, bool>{"arm64", arm64}, {"arm32", arm32}}) {
        if (found || (build != "any" && build != name)) continue;
        problems.push_back(label + "no library for " + name + " an MPC can load" +
                           (build == "any" ? " (one package serves both builds)" : "") +
                           ": the hub would install it and the MPC load nothing");
    }
}

}  // namespace vesk::publish
