// One command pass: the buttons' rows in serving order, each behind the gates
// it names.
#include <optional>

#include "catalogue/TransferSession.h"
#include "hub/CatalogueSession.h"
#include "hub/HubDisplay.h"
#include "hub/Messages.h"
#include "hub/Terms.h"
#include "hub/commands/Commands.h"
#include "hub/surface/ControlSurface.h"

namespace vesk {

std::uint32_t serveCommands(CommandContext& context, std::uint32_t commands) {
    std::uint32_t pending = 0;
    // Asked at the pass's first network command, so after every command that
    // needs none (accepting the terms among them).
    enum class Network { unasked, refused, ready } network = Network::unasked;
    // The command's transfers share one connection while the server keeps it.
    std::optional<TransferSession> session;
    // Of the commands that need a held catalogue, the first takes the pass.
    bool catalogueTurnTaken = false;
    bool catalogueHeld = false;
    for (std::size_t position : kServingOrder) {
        const SurfaceRow& row = kSurfaceRows[position];
        if ((commands & row.command) == 0) continue;
        if ((row.gates & kGateNetwork) != 0) {
            if (network == Network::unasked) {
                if ((commands & kTermsCommands) != 0 && !context.terms.accepted()) {
                    // Every network command of the pass goes with the refused one.
                    context.display.setText(kInfo, messages::termsReminder);
                    network = Network::refused;
                } else if (context.catalogue.networkReady(context.display)) {
                    session.emplace(context.catalogue.client(), context.catalogue.transferStop());
                    network = Network::ready;
                } else {
                    network = Network::refused;
                }
            }
            if (network == Network::refused) continue;
        }
        if ((row.gates & kGateCatalogue) != 0) {
            if (catalogueTurnTaken) {
                // Left for the next pass; when no catalogue could be had, dropped
                // with the one that needed it (the check's message stands).
                if (catalogueHeld) pending |= row.command;
                continue;
            }
            catalogueTurnTaken = true;
            const bool waived = row.runsWithoutCatalogue != nullptr && row.runsWithoutCatalogue(context);
            catalogueHeld = waived || context.catalogue.held() || checkAndRefresh(context);
            if (!catalogueHeld) continue;
        }
        row.run(context);
    }
    return pending;
}

}  // namespace vesk
