// The worker thread: start-up, then command passes and idle passes until the
// hub is closed. Host threads never wait for anything done here.
#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <ctime>
#include <exception>
#include <new>
#include <system_error>

#include "base/Crypto.h"
#include "catalogue/TransferSession.h"
#include "config/Settings.h"
#include "hub/DriveTidying.h"
#include "hub/HubFolder.h"
#include "hub/Messages.h"
#include "hub/Terms.h"
#include "hub/VeskHub.h"

namespace vesk {

namespace {

// libcurl is told to leave signals alone, so a write on a connection the
// server reset (a TLS close, say) may raise SIGPIPE in this thread, which
// would end the host. Blocked here, it stays pending and harmless.
void blockBrokenPipeSignal() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

// The statics the worker reads are made before the exit hook is registered,
// so that exit destroys them only after the hook stopped the worker.
void makeWorkerStatics() {
    (void)serverOrigin();
    (void)serverHost();
    (void)manifestPublicKeys();
    (void)caBundlePath();
    (void)guideText();
    (void)processHubFolder();
}

}  // namespace

void VeskHub::runWorker() {
    // However the worker ends, an exit no longer waits for it.
    struct Ended {
        ExitStop& stop;
        ~Ended() { stop.workerEnded(); }
    } ended{exitStop_};
    blockBrokenPipeSignal();
    pthread_setname_np(pthread_self(), "vesk-hub");
    if (!waitUntilTurnedOn()) return;
    guardedPass([this] { startUp(); }, false);
    if (stopRequested_.load(std::memory_order_acquire)) return;
    for (;;) {
        std::uint32_t commands = commandsHeldForTesting() ? 0 : commandMask_.exchange(0, std::memory_order_acq_rel);
        if (commands != 0)
            guardedPass([this, commands] { commandPass(commands); }, true);
        else if (startUpCheckPending_ && commandMask_.load(std::memory_order_acquire) == 0 && !uninstallArmed())
            guardedPass([this] { startUpCheckPass(); }, false);
        else
            guardedPass([this] { idlePass(); }, false);
        if (stopRequested_.load(std::memory_order_acquire)) return;
    }
}

bool VeskHub::waitUntilTurnedOn() {
    // turnedOn() wakes the wait; the pause only bounds a lost wake's cost.
    while (!isTurnedOn()) {
        if (stopRequested_.load(std::memory_order_acquire)) return false;
        wakeSignal_.waitFor(idlePauseNanoseconds());
    }
    return !stopRequested_.load(std::memory_order_acquire);
}

// An exception must never leave the worker: the host's process would end.
// Whatever the pass had under way ends with it: a progress window goes back
// to the whole bar as its scope unwinds.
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
        log_.write(messages::logPassFailed(logged));
        installed_.rescan(catalogue_.manifest());
        status_.refreshDisplay();
        display_.setText(kInfo, messages::passFailed(shown));
        if (commandsRan) display_.resetButtons();
    } catch (...) {
        // Nothing more can be done without memory; the next pass tries again.
    }
}

bool VeskHub::lockDrive(std::unique_lock<std::mutex>& lock) {
    lock = std::unique_lock<std::mutex>(HubDrive::changeLock(), std::defer_lock);
    if (lock.try_lock()) return true;
    display_.setText(kInfo, messages::otherHubChangingDrive);
    // Tries every 50 ms rather than blocking, so that closing this hub is
    // never held up by the other one's install.
    while (!stopRequested_.load(std::memory_order_acquire)) {
        timespec pause{0, 50000000};
        nanosleep(&pause, nullptr);
        if (lock.try_lock()) return true;
    }
    return false;
}

void VeskHub::startUp() {
    makeWorkerStatics();
    ExitStop::armForWork();
    drive_.findFolders();
    settleHubUpdate(drive_, log_);
    // A hub updated by an earlier instance of this process still needs the restart.
    display_.setText(kRestart, hubUpdateInstalled(hubUpdate_, drive_) ? messages::restartNow : "");
    {
        // Another hub of this process may be downloading into its ".dl" now:
        // download files are only stale when no hub is changing the drive.
        std::unique_lock<std::mutex> drive(HubDrive::changeLock(), std::try_to_lock);
        if (drive.owns_lock()) tidyPluginsFolder(drive_, log_);
    }
    // What the drive says shows before any network work: the terms state, the
    // guide and what is installed.
    terms_.read();
    installed_.rescan(catalogue_.manifest());
    status_.refreshDisplay();
    // The check follows as a pass of the loop, which serves a press made meanwhile.
    startUpCheckPending_ = true;
}

// A touch of "accept" or "uninstall" while it runs stops its transfer or its
// pause at once: the loop serves the touch in the next pass and then runs
// this check again, so that its outcome shows after the touch's. (A check or
// an install touched meanwhile is served after it, as it would check itself.)
void VeskHub::startUpCheckPass() {
    startUpCheckPending_ = false;
    {
        std::lock_guard<std::mutex> lock(startUpCheckLock_);
        startUpCheckRunning_ = true;
    }
    bool cut = false;
    bool cutShort = false;  // the check ended by the cut, before its outcome showed
    {
        // However the check ends, a press no longer reaches the transfers.
        struct EndOfCheck {
            VeskHub& hub;
            bool& cut;
            ~EndOfCheck() { cut = hub.endStartUpCheck(); }
        } endOfCheck{*this, cut};
        // A touch made before the check could be cut has its bit raised: it goes first.
        if ((commandMask_.load(std::memory_order_acquire) & kServedBeforeStartUpCheck) != 0) {
            startUpCheckPending_ = true;
            return;
        }
        if (catalogue_.networkReady(display_)) {
            TransferSession session(catalogue_.client(), catalogue_.transferStop());
            cutShort = !checkAndRefresh(commands_) && catalogue_.lastCheckCut();
        }
    }
    if (stopRequested_.load(std::memory_order_acquire)) return;
    // Run again only when the touch cut it before its outcome showed.
    if (cut && cutShort) {
        startUpCheckPending_ = true;
        return;
    }
    if (!terms_.accepted()) display_.setText(kInfo, messages::termsReminder);
    status_.refreshStates();
}

// While "uninstall" waits for its second touch, "info" asks for it: the
// start-up check, which would write over that, waits until then.
bool VeskHub::uninstallArmed() const {
    return uninstallArming_.row >= 0 && uninstallArming_.deadline >= monotonicNanoseconds();
}

bool VeskHub::endStartUpCheck() {
    std::lock_guard<std::mutex> lock(startUpCheckLock_);
    startUpCheckRunning_ = false;
    TransferStop& stop = catalogue_.transferStop();
    if (!stop.requested() || stopRequested_.load(std::memory_order_acquire)) return false;
    stop.clear();
    // A close that came in between still stops every transfer after this.
    if (stopRequested_.load(std::memory_order_acquire)) stop.request();
    return true;
}

void VeskHub::cutStartUpCheck() {
    std::lock_guard<std::mutex> lock(startUpCheckLock_);
    if (startUpCheckRunning_) catalogue_.transferStop().request();
}

void VeskHub::commandPass(std::uint32_t commands) {
    failPassForTesting();
    std::unique_lock<std::mutex> drive;
    if ((commands & kDriveCommands) != 0 && !lockDrive(drive)) return;

    const std::uint32_t pending = serveCommands(commands_, commands);
    // What the pass left is raised again: the next pass serves it, so no press is lost.
    if (pending != 0) commandMask_.fetch_or(pending, std::memory_order_acq_rel);

    // A selection made just before the touch is served here, leaving the
    // command's message on "info" (it may ask for a second touch).
    if (selectionChanged_.exchange(false, std::memory_order_acq_rel)) status_.refreshDisplay(false);
    display_.resetButtons();
}

void VeskHub::idlePass() {
    if (selectionChanged_.exchange(false, std::memory_order_acq_rel)) status_.refreshDisplay();
    if (closeListRequested_.exchange(false, std::memory_order_acq_rel)) display_.closePluginList();
    // A press, a new selection or the close ends the pause at once.
    wakeSignal_.waitFor(idlePauseNanoseconds());
}

}  // namespace vesk
