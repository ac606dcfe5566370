// Accepting the terms of use ("accept").
#include "hub/HubDisplay.h"
#include "hub/Messages.h"
#include "hub/Outcome.h"
#include "hub/HubDrive.h"
#include "hub/StatusDisplay.h"
#include "hub/commands/CommandContext.h"
#include "hub/surface/ControlSurface.h"

namespace vesk {

void acceptTerms(CommandContext& context) {
    context.drive.recordTerms();
    tellOutcome(context.display, context.drive, messages::thankYou, messages::logTermsAccepted);
    context.status.refreshStates();
}

}  // namespace vesk
