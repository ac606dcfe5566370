/*
 * Writes a command's outcome to the log and then to "info", in one call.
 */
#include "hub/Outcome.h"

#include "hub/HubDisplay.h"
#include "hub/HubLog.h"
#include "hub/surface/ControlSurface.h"

namespace vesk {

void tellOutcome(HubDisplay& display, const HubLog& log, const std::string& info, const std::string& logLine) {
    log.write(logLine);
    display.setText(kInfo, info);
}

}  // namespace vesk
