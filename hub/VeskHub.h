#pragma once
// The hub: the plug-in object, the top floor of hub/. It declares the control
// surface from its table (hub/surface/ControlSurface.h), turns the host's
// touches into the rows' command bits and runs one worker thread whose
// command passes serve them (hub/commands/Commands.h); everything else lives
// with the owners of the hub's state (the display, the folders, the log, the
// terms record, the installed scan, the presets backup, the catalogue
// session, the status display) and in the commands, which take those owners
// in one CommandContext.
//
// Threads:
// - host threads (the dispatcher's and the parameter callbacks'): the
//   constructor and destructor, parameterChanged and getParameterText. They
//   only raise atomic flags, wake the worker and copy a text; they never
//   wait for the worker's work.
// - the audio thread: process, which only writes silence, and turnedOn when
//   the host processes before it resumes (it then only wakes the worker).
// - the worker thread: everything from runWorker on (start-up, command
//   passes, idle passes) and every owner's state but the display texts,
//   which host threads read under their lock, and the atomics below.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "hub/CatalogueSession.h"
#include "hub/ExitStop.h"
#include "hub/HubDisplay.h"
#include "hub/HubDrive.h"
#include "hub/HubLog.h"
#include "hub/HubUpdate.h"
#include "hub/InstalledScan.h"
#include "hub/PresetsBackup.h"
#include "hub/StatusDisplay.h"
#include "hub/Terms.h"
#include "hub/WakeSignal.h"
#include "hub/commands/Commands.h"
#include "hub/surface/ControlSurface.h"
#include "shell/Plugin.h"

namespace vesk {

class VeskHub : public mpc::Plugin {
public:
    VeskHub();
    ~VeskHub() override;

    // Lets the worker begin: until the host turns the hub on, it finds no
    // folder, reads no drive and binds no network library (a scan leaves no
    // trace). At a resume the network library is bound here, on the host's
    // thread: an exit, also made there, then never runs into the middle of
    // the TLS libraries' set-up.
    void turnedOn(mpc::TurnedOnBy by) override;
    void process(const mpc::ProcessContext& context) override;
    void parameterChanged(std::int32_t index, float plain) override;
    bool getParameterText(std::int32_t index, std::string& text) override;

private:
    friend class HubTestView;

    void declareParameters();

    // Worker thread.
    void runWorker();
    // Until the host turns the hub on; false when it is closed first.
    [[nodiscard]] bool waitUntilTurnedOn();
    // Ends the worker's work as closing does (any thread; never waits).
    void requestStop();
    void joinWorker();
    void startUp();
    // The check at start-up, a pass of its own that "accept" or "uninstall" cuts short.
    void startUpCheckPass();
    // Whether a touch cut the start-up check short; lets transfers run again then.
    [[nodiscard]] bool endStartUpCheck();
    // "uninstall" waits for its second touch.
    [[nodiscard]] bool uninstallArmed() const;
    // From parameterChanged: ends the start-up check's transfer or pause now.
    void cutStartUpCheck();
    void commandPass(std::uint32_t commands);
    void idlePass();
    // Runs one pass; an exception it throws is shown, logged and survived.
    template <typename Pass>
    void guardedPass(Pass pass, bool commandsRan);
    void recoverFromFailure(const std::string& shown, const std::string& logged, bool commandsRan);
    // The process-wide permission to change the drive, waited for until the
    // hub is closed (false then).
    [[nodiscard]] bool lockDrive(std::unique_lock<std::mutex>& lock);

    HubDisplay display_{*this};
    HubDrive drive_;
    HubLog log_{drive_};
    TermsRecord terms_{drive_};
    InstalledScan installed_{drive_};
    PresetsBackup presets_{drive_, log_};
    CatalogueSession catalogue_;
    HubUpdateState hubUpdate_;
    UninstallArming uninstallArming_;
    StatusDisplay status_{display_, drive_, terms_, installed_, catalogue_, hubUpdate_};

    // Shared between host threads and the worker.
    std::atomic<std::uint32_t> commandMask_{0};
    std::atomic<bool> selectionChanged_{false};
    std::atomic<bool> closeListRequested_{false};
    std::atomic<bool> stopRequested_{false};
    // Ends the worker's idle pause: raised with every command bit, selection and the stop.
    WakeSignal wakeSignal_;
    // The commands a touch of which cuts the start-up check short.
    static constexpr std::uint32_t kServedBeforeStartUpCheck = kAllCommands & ~kNetworkCommands;
    // While the start-up check runs, such a touch stops its transfers (under the lock).
    std::mutex startUpCheckLock_;
    bool startUpCheckRunning_ = false;
    // The worker's: the start-up check is still to run (again, after a touch cut it short).
    bool startUpCheckPending_ = false;
    // What the commands may touch.
    CommandContext commands_{display_,   drive_,     log_,    terms_,           installed_,     presets_,
                             catalogue_, hubUpdate_, status_, uninstallArming_, stopRequested_, startUpCheckPending_};
    // An exit with the hub still open stops the worker first, and the
    // framework's calls to the host (bounded: the host may hold them up).
    ExitStop exitStop_{[this] {
                           stopCallingHost();
                           requestStop();
                           (void)endHostNotifications(std::chrono::milliseconds(500));
                       },
                       [this] { joinWorker(); }};
    // The destructor and the exit hook may both join the worker.
    std::mutex joinLock_;
    std::thread worker_;
};

}  // namespace vesk
