// The worker thread: start-up, then command passes and idle passes until the
// hub is closed. Host threads never wait for anything done here.
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <exception>
#include <new>
#include <system_error>

#include "config/Settings.h"
#include "base/Crypto.h"
#include "catalogue/TransferSession.h"
#include "hub/HubFolder.h"
#include "hub/Terms.h"
#include "hub/VeskHub.h"

namespace vesk {

namespace {

// Every hub of the process changes the same drive: one of them at a time.
std::mutex& driveLock() {
    static std::mutex lock;
    return lock;
}

// libcurl is told to leave signals alone, so a write on a connection the
// server reset (a TLS close, say) may raise SIGPIPE in this thread, which
// would end the host. Blocked here, it stays pending and harmless.
void blockBrokenPipeSignal() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

}  // namespace

void VeskHub::runWorker() {
    blockBrokenPipeSignal();
    pthread_setname_np(pthread_self(), "vesk-hub");
    guardedPass([this] { startUp(); }, false);
    if (stopRequested.load(std::memory_order_acquire)) return;
    for (;;) {
        std::uint32_t commands = commandMask.exchange(0, std::memory_order_acq_rel);
        if (commands != 0)
            guardedPass([this, commands] { commandPass(commands); }, true);
        else
            guardedPass([this] { idlePass(); }, false);
        if (stopRequested.load(std::memory_order_acquire)) return;
    }
}

// An exception must never leave the worker: the host's process would end.
template <typename Pass>
void VeskHub::guardedPass(Pass pass, bool commandsRan) {
    try {
        pass();
    } catch (const std::bad_alloc&) {
        recoverFromFailure("out of memory", "out of memory", commandsRan);
    } catch (const std::system_error& failure) {
        recoverFromFailure("system error " + std::to_string(failure.code().value()), failure.what(), commandsRan);
    } catch (const std::exception& failure) {
        recoverFromFailure("internal error", failure.what(), commandsRan);
    } catch (...) {
        recoverFromFailure("internal error", "unknown exception", commandsRan);
    }
}

void VeskHub::recoverFromFailure(const std::string& shown, const std::string& logged, bool commandsRan) {
    try {
        installBusy = false;
        progressBase = 0.0;
        progressSpan = 1.0;
        writeLog("error: " + logged);
        rescanInstalled();
        refreshDisplay();
        setText(kInfo, "Failed: " + shown + ". Try again.");
        if (commandsRan)
            for (std::int32_t button : {kAction, kCheck, kUpdateAll, kUpdateHub, kAccept, kUninstall})
                resetButton(button);
    } catch (...) {
        // Nothing more can be done without memory; the next pass tries again.
    }
}

bool VeskHub::lockDrive(std::unique_lock<std::mutex>& lock) {
    lock = std::unique_lock<std::mutex>(driveLock(), std::defer_lock);
    if (lock.try_lock()) return true;
    setText(kInfo, "Another Vesk Hub is changing the drive: waiting...");
    // Tries every 50 ms rather than blocking, so that closing this hub is
    // never held up by the other one's install.
    while (!stopRequested.load(std::memory_order_acquire)) {
        timespec pause{0, 50000000};
        nanosleep(&pause, nullptr);
        if (lock.try_lock()) return true;
    }
    return false;
}

void VeskHub::startUp() {
    hubFolder = processHubFolder();
    pluginsFolder = parentFolder(hubFolder);
    // A folder without a parent (none found, or a bare name) would put the
    // terms record and the plug-ins at the file system's root: the hub runs
    // as on a drive it cannot find instead.
    if (pluginsFolder.empty()) hubFolder.clear();
    // A hub updated by an earlier instance of this process still needs the restart.
    setText(kRestart, hubUpdateInstalled() ? "RESTART YOUR MPC NOW" : "");
    {
        // Another hub of this process may be downloading into its ".dl" now:
        // download files are only stale when no hub is changing the drive.
        std::unique_lock<std::mutex> drive(driveLock(), std::try_to_lock);
        if (drive.owns_lock()) tidyPluginsFolder();
    }
    rescanInstalled();
    refreshDisplay();

    httpClient.load();
    std::string cryptoError;
    if (!cryptoReady(cryptoError)) {
        setText(kInfo, cryptoError + ".");
    } else if (httpClient.isReady()) {
        TransferSession session(httpClient, transferStop);
        if (checkForUpdates()) {
            rescanInstalled();
            refreshDisplay();
        }
    } else {
        setText(kInfo, httpClient.loadErrorText());
    }
    if (stopRequested.load(std::memory_order_acquire)) return;

    struct stat status {};
    termsAccepted = !hubFolder.empty() && stat(termsRecordPath(hubFolder).c_str(), &status) == 0;
    if (!termsAccepted) setText(kInfo, kTermsReminder);
    refreshStates();
}

void VeskHub::commandPass(std::uint32_t commands) {
    failPassForTesting();
    std::unique_lock<std::mutex> drive;
    if ((commands & (kCommandAcceptTerms | kCommandUninstall | kInstallGroup)) != 0 && !lockDrive(drive)) return;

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
            // The command's transfers share one connection while the server keeps it.
            TransferSession session(httpClient, transferStop);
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
            // An installed hub update needs no catalogue: updateHub says so.
            const bool hubWaits = (commands & kCommandUpdateHub) != 0 && hubUpdateInstalled();
            bool held = manifestLoaded;
            if ((commands & kInstallGroup) != 0 && !held && !hubWaits && checkForUpdates()) {
                // The new catalogue may name other folders: what is installed is looked at again.
                rescanInstalled();
                refreshDisplay();
                held = true;
            }
            if ((commands & kInstallGroup) != 0 && (held || hubWaits)) {
                if (commands & kCommandUpdateHub)
                    updateHub();
                else if (commands & kCommandInstallAll)
                    installAll();
                else
                    installSelected();
            }
        }
    }

    // A selection made just before the touch is served here, leaving the
    // command's message on "info" (it may ask for a second touch).
    if (selectionChanged.exchange(false, std::memory_order_acq_rel)) refreshDisplay(false);
    for (std::int32_t button : {kAction, kCheck, kUpdateAll, kUpdateHub, kAccept, kUninstall}) resetButton(button);
}

void VeskHub::idlePass() {
    if (selectionChanged.exchange(false, std::memory_order_acq_rel)) refreshDisplay();
    if (closeListRequested.exchange(false, std::memory_order_acq_rel) && plainValue(kPluginList) > 0.5f)
        setParameterAndNotify(kPluginList, 0.0f);
    // A press, a new selection or the close ends the pause at once.
    wakeSignal.waitFor(idlePauseNanoseconds());
}

}  // namespace vesk
