// The worker thread: start-up, then command passes and idle passes until the
// hub is closed. Host threads never wait for anything done here.
#include <sys/stat.h>

#include <cerrno>
#include <ctime>

#include "catalogue/Crypto.h"
#include "hub/HubFolder.h"
#include "hub/Terms.h"
#include "hub/VeskHub.h"

namespace vesk {

namespace {

void sleepHundredMilliseconds() {
    timespec remaining{0, 100000000};
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

}  // namespace

void VeskHub::runWorker() {
    startUp();
    if (stopRequested.load(std::memory_order_acquire)) return;
    for (;;) {
        std::uint32_t commands = commandMask.exchange(0, std::memory_order_acq_rel);
        if (commands != 0)
            commandPass(commands);
        else
            idlePass();
        if (stopRequested.load(std::memory_order_acquire)) return;
    }
}

void VeskHub::startUp() {
    hubFolder = processHubFolder();
    pluginsFolder = parentFolder(hubFolder);
    setText(kRestart, "");
    tidyPluginsFolder();
    rescanInstalled();
    refreshDisplay();

    httpClient.load();
    std::string cryptoError;
    if (!cryptoReady(cryptoError)) {
        setText(kInfo, cryptoError + ".");
    } else if (httpClient.isReady()) {
        if (checkForUpdates()) {
            rescanInstalled();
            refreshDisplay();
        }
    } else {
        setText(kInfo, httpClient.loadErrorText());
    }

    struct stat status {};
    termsAccepted = stat(termsRecordPath(hubFolder).c_str(), &status) == 0;
    if (!termsAccepted) setText(kInfo, kTermsReminder);
    refreshStates();
}

void VeskHub::commandPass(std::uint32_t commands) {
    if (commands & kCommandAcceptTerms) acceptTerms();
    if (commands & kCommandUninstall) uninstallSelected();

    if ((commands & kInstallGroup) != 0 && !termsAccepted) {
        setText(kInfo, kTermsReminder);
    } else if ((commands & ~(kCommandAcceptTerms | kCommandUninstall)) != 0) {
        httpClient.load();
        std::string cryptoError;
        if (!cryptoReady(cryptoError)) {
            // No signature could be trusted: the network commands refuse.
            setText(kInfo, cryptoError + ".");
        } else if (!httpClient.isReady()) {
            setText(kInfo, httpClient.loadErrorText());
        } else {
            if (commands & kCommandCheck) {
                if (checkForUpdates()) {
                    rescanInstalled();
                    refreshDisplay();
                    setText(kCheckInfo, "Catalogue checked and verified");
                    if (updateCount > 0)
                        setText(kInfo, std::to_string(updateCount) + " update(s) ready");
                    else
                        setText(kInfo, "Checked: everything up to date");
                } else {
                    setText(kCheckInfo, "Check failed: see the message below");
                }
            }
            if ((commands & kInstallGroup) != 0 && (manifestLoaded || checkForUpdates())) {
                if (commands & kCommandUpdateHub)
                    updateHub();
                else if (commands & kCommandInstallAll)
                    installAll();
                else
                    installSelected();
            }
        }
    }

    for (std::int32_t button : {kAction, kCheck, kUpdateAll, kUpdateHub, kAccept, kUninstall}) resetButton(button);
}

void VeskHub::idlePass() {
    if (selectionChanged.exchange(false, std::memory_order_acq_rel)) refreshDisplay();
    if (closeListRequested.exchange(false, std::memory_order_acq_rel) && plainValue(kPluginList) > 0.5f)
        setParameterAndNotify(kPluginList, 0.0f);
    sleepHundredMilliseconds();
}

}  // namespace vesk
