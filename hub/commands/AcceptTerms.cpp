// Accepting the terms of use ("accept").
#include "hub/HubDisplay.h"
#include "hub/Messages.h"
#include "hub/Outcome.h"
#include "hub/HubDrive.h"
#include "hub/StatusDisplay.h"
#include "hub/commands/Commands.h"

namespace vesk {

// Records the acceptance through the drive first, so the message, the log line and the refreshed
// states all come after the record.
void acceptTerms(HubDisplay& display, HubDrive& drive, StatusDisplay& status) {
    drive.recordTerms();
    tellOutcome(display, drive, messages::thankYou, messages::logTermsAccepted);
    status.refreshStates();
}

}  // namespace vesk
