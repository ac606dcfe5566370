#pragma once
// What the user sees of the catalogue: a state per known plug-in, the
// selected plug-in's status, the hub line, the summary, the terms line and
// the guide step, recomputed from the drive, the held catalogue and the
// hub's own update. Worker thread only.
#include <cstdint>

#include "hub/RowStatus.h"

namespace vesk {

class CatalogueSession;
class HubDisplay;
class HubDrive;
class InstalledScan;
class TermsRecord;
struct HubUpdateState;

class StatusDisplay {
public:
    StatusDisplay(HubDisplay& display, const HubDrive& drive, const TermsRecord& terms, InstalledScan& installed,
                  const CatalogueSession& catalogue, const HubUpdateState& hubUpdate)
        : display_(display),
          drive_(drive),
          terms_(terms),
          installed_(installed),
          catalogue_(catalogue),
          hubUpdate_(hubUpdate) {}

    // A known plug-in's row as the drive and the held catalogue stand now.
    [[nodiscard]] RowStatus row(int row);
    // Everything shown. showInfo false: everything but "info", which keeps a
    // command's message.
    void refreshDisplay(bool showInfo = true);
    // The state parameters, the terms line, the guide and the summary.
    void refreshStates();
    // Installed plug-ins with a newer version offered, as of the last refreshDisplay.
    [[nodiscard]] std::int32_t updateCount() const { return updateCount_; }

private:
    HubDisplay& display_;
    const HubDrive& drive_;
    const TermsRecord& terms_;
    InstalledScan& installed_;
    const CatalogueSession& catalogue_;
    const HubUpdateState& hubUpdate_;
    std::int32_t updateCount_ = 0;
};

}  // namespace vesk
