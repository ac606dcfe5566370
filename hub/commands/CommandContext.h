#pragma once
// What a command may touch: the owners of the hub's state, the uninstall's
// arming, the hub's closing and whether the start-up check is still due.
// Every command takes this one context. Worker thread only.
#include <atomic>

namespace vesk {

class CatalogueSession;
class HubDisplay;
class HubDrive;
class HubLog;
class InstalledScan;
class PresetsBackup;
class TermsRecord;
class StatusDisplay;
struct HubUpdateState;
struct UninstallArming;

struct CommandContext {
    HubDisplay& display;
    const HubDrive& drive;
    const HubLog& log;
    TermsRecord& terms;
    InstalledScan& installed;
    const PresetsBackup& presets;
    CatalogueSession& catalogue;
    HubUpdateState& hubUpdate;
    StatusDisplay& status;
    UninstallArming& uninstallArming;
    const std::atomic<bool>& stopRequested;
    // Any check stands for the start-up check: a check clears it.
    bool& startUpCheckPending;
};

}  // namespace vesk
