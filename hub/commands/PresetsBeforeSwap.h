#pragma once
#include <string>

#include "installer/InstallPackage.h"

namespace vesk {

class VeskHub;

// Before an installed folder is replaced, its "Presets" folder is copied to
// the presets backup; the update goes ahead only when that copy succeeded.
// A release of the hub itself is first checked to be one that can take the
// running hub's place (hub/HubSuccessor.h).
class PresetsBeforeSwap : public BeforeSwap {
public:
    PresetsBeforeSwap(VeskHub& hub, std::string displayName);
    bool checkStaged(const std::string& stagingFolder, std::string& error) override;
    bool run(const std::string& pluginFolder, std::string& error) override;

private:
    VeskHub& hub_;
    std::string displayName_;
};

}  // namespace vesk
