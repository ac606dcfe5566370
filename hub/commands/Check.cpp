// Checking the catalogue ("check"), and the check the other commands and the
// start-up make.
#include "hub/CatalogueSession.h"
#include "hub/HubDisplay.h"
#include "hub/InstalledScan.h"
#include "hub/Messages.h"
#include "hub/StatusDisplay.h"
#include "hub/commands/Commands.h"

namespace vesk {

// Runs the catalogue's check and, only when it succeeds, rescans what is installed against the new
// manifest before redrawing; the user's check adds its messages to that result.
bool checkAndRefresh(CommandContext& context) {
    // Cleared before the outcome is known, so a failed check counts too; startUpCheckPass raises
    // it again after a cut.
    context.startUpCheckPending = false;
    if (!context.catalogue.check(context.display, context.drive, context.log)) return false;
    context.installed.rescan(context.catalogue.manifest());
    context.status.refreshDisplay();
    return true;
}

void checkCatalogue(CommandContext& context) {
    HubDisplay& display = context.display;
    if (!checkAndRefresh(context)) {
        display.setText(kCheckInfo, messages::checkFailed);
        return;
    }
    display.setText(kCheckInfo, messages::catalogueChecked);
    const std::int32_t updates = context.status.updateCount();
    // Written last, as refreshDisplay may put its own text on "info".
    display.setText(kInfo, updates > 0 ? messages::updatesReady(updates) : messages::upToDate);
}

}  // namespace vesk
