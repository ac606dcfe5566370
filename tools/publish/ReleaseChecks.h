#pragma once
// Checks of what a package carries before it ships: no secrets, no version-
// control folders or desktop litter, libraries built for the right processor,
// and a hub library built for this catalogue. Each check adds every problem
// it finds, one text each; the maker names intended exceptions with options.
#include <cstdint>
#include <string>
#include <vector>

#include "installer/HubBuildNote.h"
#include "tools/publish/CommandOptions.h"

namespace vesk::publish {

// How much of the start of each file the checks look at.
constexpr std::size_t kSampleBytes = 65536;
// The largest library read whole for its build note.
constexpr std::uint64_t kMaxWholeElfBytes = 67108864;

struct FileSample {
    std::string path;  // relative to the plug-in folder
    std::uint64_t size = 0;
    std::string head;    // the first kSampleBytes bytes at most
    std::string secret;  // what secret the whole file holds (SecretScan.h), or empty
};

// What the checks keep of a file's first bytes: all of a small file (a key
// file), the ELF header of others, and more only around a PEM marker, so that
// thousands of files do not fill the memory.
std::string sampleHead(const std::string& head, std::uint64_t size);

// The samples of the given files below folder, each file read whole for
// secrets; false when one cannot be read.
[[nodiscard]] bool sampleFiles(const std::string& folder, const std::vector<std::string>& files,
                               std::vector<FileSample>& samples, std::string& error);

// Every file name the hub's installer would refuse, each with its reason:
// too long, a control byte (shown escaped), a backslash, a "." or ".." part.
void checkEntryNames(const std::vector<std::string>& files, const std::string& label,
                     std::vector<std::string>& problems);

// Files holding a secret anywhere (SecretScan.h), .env files, files inside
// .git, .svn or .hg folders, and .DS_Store, Thumbs.db, desktop.ini and ._* files.
void checkSecretsAndLitter(const std::vector<FileSample>& samples, const CommandOptions& options,
                           const std::string& label, std::vector<std::string>& problems);

// Every ELF file is built for build ("arm64" or "arm32"); for "any" (one
// package for both) each is built for one of them.
void checkProcessors(const std::vector<FileSample>& samples, const std::string& build, const CommandOptions& options,
                     const std::string& label, std::vector<std::string>& problems);

// The hub line's expectations: the catalogue's site, the signing key and the hub's version.
struct HubExpectation {
    std::string site;
    std::string keyHex;
    std::string version;
};

// Compares a hub library's build note (installer/HubBuildNote.h) with what
// the catalogue needs.
void checkHubBuildNote(const HubBuildNote& note, const HubExpectation& expected, const CommandOptions& options,
                       const std::string& label, std::vector<std::string>& problems);

// The hub's package must hold at least one library carrying a note, and
// every note must fit. elfFiles are the whole bytes of its ELF files.
void checkHubLibraries(const std::vector<std::pair<std::string, std::string>>& elfFiles, const HubExpectation& expected,
                       const CommandOptions& options, const std::string& label, std::vector<std::string>& problems);

// The hub's package as the hub's own update takes it: at its top a
// vesk_hub.so that is a loadable library (not a debug file) built for build
// ("arm64", "arm32", or "any" for either) that an MPC's dynamic loader can
// load as a VST 2 plug-in with the oldest C library the ARM builds keep to
// (installer/PluginLoadCheck.h, VESK_GLIBC_FLOOR), and a plugin.json (pluginJson,
// null when the package has none) naming the hub line's version. When
// vesk_hub.so is not at the top, the libraries the package does carry
// (vesk_hub.so.debug, libraries in sub-folders) are named.
void checkHubPackage(const std::vector<FileSample>& samples,
                     const std::vector<std::pair<std::string, std::string>>& elfFiles, const std::string* pluginJson,
                     const std::string& build, const HubExpectation& expected, const CommandOptions& options,
                     const std::string& label, std::vector<std::string>& problems);

// The whole bytes of the ELF files among samples, read from folder.
[[nodiscard]] bool readElfFiles(const std::string& folder, const std::vector<FileSample>& samples,
                                std::vector<std::pair<std::string, std::string>>& elfFiles, std::string& error);

}  // namespace vesk::publish
