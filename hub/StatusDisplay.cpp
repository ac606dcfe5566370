/*
 * Recomputes what the screen shows from the drive, the terms record, the held catalogue and the
 * hub's own update. Each row is worked out afresh by row(), which joins a known plug-in's
 * catalogue entry with its installed version. A full refresh sets the selected row's status, the
 * update count, the hub line and "info", then ends in refreshStates(), which can also be called
 * alone.
 */
#include "hub/StatusDisplay.h"
#include "hub/Messages.h"

#include "config/Settings.h"
#include "hub/CatalogueSession.h"
#include "hub/HubDisplay.h"
#include "hub/HubDrive.h"
#include "hub/HubUpdate.h"
#include "hub/InstalledScan.h"
#include "hub/Terms.h"

namespace vesk {

// The row indexes knownPlugins unchecked, so it must lie between 0 and knownPluginCount - 1.
RowStatus StatusDisplay::row(int row) {
    const Manifest& manifest = catalogue_.manifest();
    return rowStatus(findManifestEntry(manifest, knownPlugins[row].id),
                     installed_.installedVersion(knownPlugins[row].id), catalogue_.held());
}

void StatusDisplay::refreshDisplay(bool showInfo) {
    display_.setText(kStatus, row(display_.selectedRow()).text);

    std::int32_t updates = 0;
    for (int r = 0; r < knownPluginCount; ++r)
        if (row(r).state == kStateUpdate) ++updates;
    updateCount_ = updates;

    const Manifest& manifest = catalogue_.manifest();
    const bool held = catalogue_.held();
    std::string hubLine = messages::hubLine(hubVersion);
    // An update already installed wins over an offer, since hubVersion is still that of the
    // running code and would compare as older.
    if (hubUpdateInstalled(hubUpdate_, drive_))
        hubLine = messages::hubUpdated;
    else if (held && manifest.hasHub && isOffered(manifest.hubRelease) && !hubReleaseRefused(hubUpdate_, manifest) &&
             compareVersions(hubVersion, manifest.hubRelease.version) == -1)
        hubLine = messages::hubUpdateAvailable(manifest.hubRelease.version);
    display_.setText(kHub, hubLine);

    if (held && showInfo) {
        if (updateCount_ > 0)
            display_.setText(kInfo, messages::updatesReady(updateCount_));
        else
            display_.setText(kInfo, messages::connectedTo(serverHost()));
    }
    refreshStates();
}

void StatusDisplay::refreshStates() {
    int toInstall = 0;
    for (int r = 0; r < knownPluginCount; ++r) {
        const RowStatus status = row(r);
        if (status.needsAction) ++toInstall;
        display_.setListValue(kFirstState + r, status.state);
    }

    const bool termsAccepted = terms_.accepted();
    display_.setText(kAccepted, termsAccepted ? messages::termsAccepted : messages::termsNotAccepted);

    // Terms come before installs: with three plug-ins to install and no acceptance, the guide
    // stays at the accept step while the summary still counts three. The step also picks the guide
    // text, so its values must stay within that array of three.
    std::int32_t step = !termsAccepted ? kStepAccept : (toInstall > 0 ? kStepInstall : kStepReady);
    display_.setListValue(kStep, step);
    display_.setText(kGuide, guideText()[static_cast<std::size_t>(step)]);

    display_.setText(kSummary, toInstall > 0 ? messages::toInstall(toInstall) : messages::allInstalled);
}

}  // namespace vesk
