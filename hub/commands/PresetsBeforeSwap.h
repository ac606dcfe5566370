#pragma once
#include <string>

#include "installer/InstallPackage.h"

namespace vesk {

class PresetsBackup;
class InstallHooks;
class StopSignal;

// Before an installed folder is replaced, its "Presets" folder is copied to
// the presets backup; the update goes ahead only when that copy succeeded.
// The staged version is first shown to the install's hooks
// (hub/commands/InstallPipeline.h), which may refuse it.
class PresetsBeforeSwap : public BeforeSwap {
public:
    PresetsBeforeSwap(const PresetsBackup& presets, std::string displayName, InstallHooks& hooks,
                      const StopSignal* stop = nullptr);
    bool checkStaged(const std::string& stagingFolder, std::string& error) override;
    bool run(const std::string& pluginFolder, std::string& error) override;

private:
    const PresetsBackup& presets_;
    std::string displayName_;
    InstallHooks& hooks_;
    const StopSignal* stop_;
};

}  // namespace vesk
