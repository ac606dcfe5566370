#pragma once
// The hub's own update as an install with hooks of its own: its release is
// the one entry that may go into the hub's folder; the staged release must be
// able to take the running hub's place (hub/HubSuccessor.h), checked against
// the held catalogue's hub release and the key that verified it, and one that
// cannot is remembered as refused (hub/HubUpdate.h); the folder is updated in
// place, what the hub keeps there left as it is (the left-out files logged);
// a good update asks for the restart.
#include "hub/commands/InstallPipeline.h"
#include "installer/InPlaceSwap.h"

namespace vesk {

class CatalogueSession;
class HubDrive;
class HubLog;
struct HubUpdateState;

class HubReleaseHooks : public InstallHooks {
public:
    HubReleaseHooks(const HubDrive& drive, const HubLog& log, const CatalogueSession& catalogue,
                    HubUpdateState& hubUpdate);
    bool intoHubFolder() const override { return true; }
    bool checkStaged(const std::string& stagingFolder, std::string& error) override;
    InPlaceUpdate* inPlace() override { return &inPlace_; }
    void afterInstall(CommandContext& context) override;
    void installed(CommandContext& context) override;

private:
    const HubDrive& drive_;
    const HubLog& log_;
    const CatalogueSession& catalogue_;
    HubUpdateState& hubUpdate_;
    InPlaceUpdate inPlace_;
};

}  // namespace vesk
