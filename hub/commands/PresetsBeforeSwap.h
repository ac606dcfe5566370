#pragma once
#include <string>

#include "installer/InstallPackage.h"

namespace vesk {

class CatalogueSession;
class StopSignal;
class HubDrive;
struct HubUpdateState;

// Before an installed folder is replaced, its "Presets" folder is copied to
// the presets backup; the update goes ahead only when that copy succeeded.
// A release of the hub itself is first checked to be one that can take the
// running hub's place (hub/HubSuccessor.h) against the held catalogue's
// hub release and the key that verified it; one that cannot is remembered as
// refused, with the catalogue's hub release it came from.
class PresetsBeforeSwap : public BeforeSwap {
public:
    PresetsBeforeSwap(const HubDrive& drive, const CatalogueSession& catalogue, HubUpdateState& hubUpdate,
                      std::string displayName, const StopSignal* stop = nullptr);
    bool checkStaged(const std::string& stagingFolder, std::string& error) override;
    bool run(const std::string& pluginFolder, std::string& error) override;

private:
    const HubDrive& drive_;
    const CatalogueSession& catalogue_;
    HubUpdateState& hubUpdate_;
    std::string displayName_;
    const StopSignal* stop_;
};

}  // namespace vesk
