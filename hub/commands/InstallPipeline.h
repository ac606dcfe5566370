#pragma once
// One install of one catalogue entry, whichever way its package comes: the
// entry is checked, a fetch strategy is chosen by the package's URL
// (catalogue/PackageUrl.h), the strategy obtains the package, and one finish
// unpacks it (the presets backed up first), tells the outcome, logs it and
// calls the hooks. The hub's own update is the one install with hooks of its
// own (the successor check, its records kept in place, the restart text);
// every other install runs with the plain hooks. Worker thread only, under
// the drive lock.
#include <cstdint>
#include <memory>
#include <string>

#include "catalogue/Manifest.h"
#include "hub/commands/CommandContext.h"
#include "installer/InstallPackage.h"

namespace vesk {

struct InPlaceUpdate;

// What an install may vary: the plain hooks install a plug-in beside the
// others; the hub's own update overrides them.
class InstallHooks {
public:
    virtual ~InstallHooks() = default;
    // Whether the entry may go into the hub's own folder.
    [[nodiscard]] virtual bool intoHubFolder() const { return false; }
    // The staged version, before anything is swapped; false refuses it with error.
    [[nodiscard]] virtual bool checkStaged(const std::string& stagingFolder, std::string& error) {
        (void)stagingFolder;
        (void)error;
        return true;
    }
    // Null: the new version swaps in beside the old; else the folder is updated in place.
    virtual InPlaceUpdate* inPlace() { return nullptr; }
    // After the installer's call, whatever its outcome.
    virtual void afterInstall(CommandContext& context) { (void)context; }
    // After a good install, once its log line is written.
    virtual void installed(CommandContext& context) { (void)context; }
};

// One entry on its way through an install.
struct InstallJob {
    CommandContext& context;
    const ManifestEntry& entry;
    const std::string& displayName;
    const PackageInfo& package;
    // The package's URL, resolved on the catalogue server.
    std::string url;
};

// How a package is obtained and handed to the installer. obtain tells a
// failure's outcome itself; install unpacks what obtain got and then drops
// what it kept for it.
class FetchStrategy {
public:
    virtual ~FetchStrategy() = default;
    [[nodiscard]] virtual bool obtain(InstallJob& job) = 0;
    [[nodiscard]] virtual bool install(InstallJob& job, BeforeSwap& beforeSwap, InPlaceUpdate* inPlace,
                                       InstallFailure& failure) = 0;
};

// The length of every chunk file but the last of a chunked package.
constexpr std::uint64_t kPackageChunkSize = 16777216;

// The strategies: the whole package in memory; the package in numbered
// 16 MiB chunks to a file beside the plug-in folders (hub/commands/ChunkedFetch.cpp);
// a package with an index, only what the installed version lacks, straight
// into the staging folder (hub/commands/IndexedFetch.cpp), either of the
// others its fallback.
std::unique_ptr<FetchStrategy> wholePackageFetch();
std::unique_ptr<FetchStrategy> chunkedFetch();
std::unique_ptr<FetchStrategy> indexedFetch(bool chunked);

// Installs or updates one entry; true when it is in place. What went wrong
// shows on "info" and in the log.
[[nodiscard]] bool installEntry(CommandContext& context, const ManifestEntry& entry, const std::string& displayName,
                                InstallHooks& hooks);
// The same with the plain hooks: a plug-in beside the others.
[[nodiscard]] bool installPlugin(CommandContext& context, const ManifestEntry& entry, const std::string& displayName);

}  // namespace vesk
