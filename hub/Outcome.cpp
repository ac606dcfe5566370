#include "hub/Outcome.h"

#include "hub/surface/ControlSurface.h"
#include "hub/HubDisplay.h"
#include "hub/HubDrive.h"

namespace vesk {

void tellOutcome(HubDisplay& display, const HubDrive& drive, const std::string& info, const std::string& logLine) {
    drive.writeLog(logLine);
    display.setText(kInfo, info);
}

}  // namespace vesk
