// Accepting the terms of use ("accept").
#include "hub/HubDisplay.h"
#include "hub/HubLog.h"
#include "hub/Messages.h"
#include "hub/Outcome.h"
#include "hub/StatusDisplay.h"
#include "hub/Terms.h"
#include "hub/commands/CommandContext.h"
#include "hub/surface/ControlSurface.h"

namespace vesk {

// Recording comes first, so the refreshed states follow the acceptance; serveCommands asks
// terms.accepted() only at a network command, which can thus follow in the same pass.
void acceptTerms(CommandContext& context) {
    context.terms.record();
    tellOutcome(context.display, context.log, messages::thankYou, messages::logTermsAccepted);
    context.status.refreshStates();
}

}  // namespace vesk
