// Before a swap: the staged version shown to the install's hooks, the presets backed up.
#include "hub/commands/PresetsBeforeSwap.h"

#include "hub/Messages.h"
#include "hub/PresetsBackup.h"
#include "hub/commands/InstallPipeline.h"
#include "installer/FileHelpers.h"

namespace vesk {

// Links the installer's two calls before a swap to this install: the hooks' verdict on the staged
// version is passed on unchanged, and the presets are copied. The backup and hooks are held by
// reference and must outlive this object.
PresetsBeforeSwap::PresetsBeforeSwap(const PresetsBackup& presets, std::string displayName, InstallHooks& hooks,
                                     const StopSignal* stop)
    : presets_(presets), displayName_(std::move(displayName)), hooks_(hooks), stop_(stop) {}

bool PresetsBeforeSwap::checkStaged(const std::string& stagingFolder, std::string& error) {
    return hooks_.checkStaged(stagingFolder, error);
}

bool PresetsBeforeSwap::run(const std::string& pluginFolder, std::string& error) {
    std::string presets = pluginFolder + "/Presets";
    // Without a Presets folder there is nothing to lose, so the swap goes ahead.
    if (!isDirectory(presets)) return true;
    if (presets_.backUp(presets, displayName_, stop_)) return true;
    error = messages::cannotBackUpPresets;
    return false;
}

}  // namespace vesk
