#pragma once
// Unpacking a package into a staging folder and swapping it in with two
// renames, so the plug-in folder always holds a complete version; or, for a
// folder that must stay in place, file by file (installer/InPlaceSwap.h).
#include <cstdint>
#include <string>

#include "installer/InstallFailure.h"

namespace vesk {

class StopSignal;
struct InPlaceUpdate;

// A package held whole in memory: checks the fingerprint and every entry before writing.
[[nodiscard]] bool installPackageData(const std::uint8_t* data, std::uint64_t size,
                                      const std::string& expectedFingerprint, const std::string& pluginsFolder,
                                      const std::string& folder, InstallFailure& failure);

// A package in a file (its fingerprint already checked): checks and writes entry by entry.
[[nodiscard]] bool installPackageFile(const std::string& packagePath, std::uint64_t declaredSize,
                                      const std::string& pluginsFolder, const std::string& folder,
                                      InstallFailure& failure);

// Called after every entry is staged and before the old folder moves away;
// answering false keeps the old version: the install fails as
// refusedBeforeSwap, with "error" as the failure's detail.
struct BeforeSwap {
    virtual ~BeforeSwap() = default;
    // Runs first, on every install, with the complete staged version: a
    // refusal removes it and leaves everything else as it was.
    [[nodiscard]] virtual bool checkStaged(const std::string& stagingFolder, std::string& error) {
        (void)stagingFolder;
        (void)error;
        return true;
    }
    // Runs when an old version exists, with the folder that holds it (the
    // plug-in folder, or its retired folder after a swap cut short). Used to
    // back up the user's presets of the version being replaced.
    [[nodiscard]] virtual bool run(const std::string& pluginFolder, std::string& error) = 0;
};

[[nodiscard]] bool installPackageData(const std::uint8_t* data, std::uint64_t size,
                                      const std::string& expectedFingerprint, const std::string& pluginsFolder,
                                      const std::string& folder, InstallFailure& failure, BeforeSwap* beforeSwap);
// stop (may be null) is looked at between the pieces of every long step
// (writing, syncing) up to the swap's renames: a stop ends the install as a
// failure (stopped) that drops the staged version and keeps the old one.
[[nodiscard]] bool installPackageFile(const std::string& packagePath, std::uint64_t declaredSize,
                                      const std::string& pluginsFolder, const std::string& folder,
                                      InstallFailure& failure, BeforeSwap* beforeSwap,
                                      const StopSignal* stop = nullptr);

// The same for a temporary download: the package file is deleted as soon as
// it has been read, whatever the result, before the staged files are synced,
// so its bytes still waiting in the page cache never have to reach the drive.
[[nodiscard]] bool installDownloadedPackage(const std::string& packagePath, std::uint64_t declaredSize,
                                            const std::string& pluginsFolder, const std::string& folder,
                                            InstallFailure& failure, BeforeSwap* beforeSwap);

// The same, with inPlace (when not null) updating the folder in place rather
// than swapping a sibling in (installer/InPlaceSwap.h), and a stop as for
// installPackageFile.
[[nodiscard]] bool installPackageData(const std::uint8_t* data, std::uint64_t size,
                                      const std::string& expectedFingerprint, const std::string& pluginsFolder,
                                      const std::string& folder, InstallFailure& failure, BeforeSwap* beforeSwap,
                                      InPlaceUpdate* inPlace, const StopSignal* stop = nullptr);
[[nodiscard]] bool installDownloadedPackage(const std::string& packagePath, std::uint64_t declaredSize,
                                            const std::string& pluginsFolder, const std::string& folder,
                                            InstallFailure& failure, BeforeSwap* beforeSwap, InPlaceUpdate* inPlace,
                                            const StopSignal* stop = nullptr);

}  // namespace vesk
