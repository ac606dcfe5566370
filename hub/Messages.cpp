/*
 * Builds the wording the hub shows to the user and writes in its log. Constants hold the fixed
 * texts; functions join names, versions, hosts and counts into a new string and keep no state, so
 * calls need no order. Several events have two wordings: one for the user, with sizes in MB, and
 * one whose name starts with log, with exact bytes, status codes or key prefixes. Install faults
 * become words in installFailureReason, which the user's text and the log line both draw on.
 */
#include "hub/Messages.h"

namespace vesk {
namespace messages {

// A const pointer at namespace scope is visible only in its own source file unless an extern
// declaration comes first, so a new text like this one needs its declaration in the header as
// well.
const char* const restartNow = "RESTART YOUR MPC NOW";

// The position is printed as given, so callers count from 1: position 2 and count 5 give "Plugin 2
// of 5: " and the name.
std::string batchStep(std::size_t position, std::size_t count, const std::string& displayName) {
    return "Plugin " + std::to_string(position) + " of " + std::to_string(count) + ": " + displayName;
}

std::string hubLine(const std::string& version) { return "Vesk Hub " + version; }
std::string hubUpdateAvailable(const std::string& version) { return "Update " + version + " available"; }
const char* const hubUpdated = "Updated: restart the MPC";

const char* const catalogueChecked = "Catalogue checked and verified";
const char* const checkFailed = "Check failed: see the message below";

// The array order is the order of the steps. termsReminder calls I ACCEPT "step 1", which holds
// only while that text comes first here.
std::array<std::string, 3> guide(const std::string& agreement) {
    return {
        "Read the licence at " + agreement + " and back up your MPC drive. Then touch I ACCEPT.",
        "Touch INSTALL MY PLUGINS. Keep the MPC on and connected until it is finished.",
        "All set. After an install, restart the MPC. Touch CHECK FOR UPDATES from time to time.",
    };
}
const char* const termsAccepted = "Licence agreement accepted";
const char* const termsNotAccepted = "Not accepted yet (page INSTALL)";
// A count of 0 would read "0 to install"; allInstalled is the separate wording for that case, and
// the choice between them is the caller's.
std::string toInstall(int count) { return std::to_string(count) + " to install"; }
const char* const allInstalled = "all installed";

const char* const notInstalled = "Not installed";
const char* const comingSoon = "Coming soon";
std::string installedVersion(const std::string& version) { return "Installed " + version; }
// The installed version comes first: "1.0.0" and "1.1.0" give "Update 1.0.0 > 1.1.0". Both
// arguments are plain strings, so swapping them compiles and shows a downgrade.
std::string updateWaiting(const std::string& installed, const std::string& offered) {
    return "Update " + installed + " > " + offered;
}

const char* const starting = "Starting...";
const char* const termsReminder = "Back up your MPC drive, then touch I ACCEPT (step 1).";
const char* const thankYou = "Thank you.";
const char* const otherHubChangingDrive = "Another Vesk Hub is changing the drive: waiting...";
// The argument goes in the middle of a sentence, so it comes without its own full stop. The same
// holds for the cause given to cryptoFailed, which adds nothing but the stop.
std::string passFailed(const std::string& shown) { return "Failed: " + shown + ". Try again."; }
std::string cryptoFailed(const std::string& cause) { return cause + "."; }

std::string checking(const std::string& host) { return "Checking " + host + "..."; }
std::string connectedTo(const std::string& host) { return "Connected to " + host; }
std::string updatesReady(std::int32_t count) { return std::to_string(count) + " update(s) ready"; }
const char* const upToDate = "Checked: everything up to date";
std::string catalogueNotVerified(const std::string& host) {
    return "List from " + host + " not verified. Nothing changed.";
}
std::string catalogueRetiredKey(const std::string& host) {
    return "List from " + host + " signed with a retired key. Nothing changed.";
}
std::string catalogueOlder(const std::string& host) {
    return "List from " + host + " is older than the last one. Nothing changed.";
}
std::string serverAnswered(const std::string& host, long status) {
    return host + " answered " + std::to_string(status) + ". Try again later.";
}
const char* const noInternet = "No internet. Is the MPC on Wi-Fi?";

namespace {
// A wait of zero or less reads "now", so no caller shows "in 0 s". Both retrying and logRetry use
// this, and it has to stand above them in the file.
std::string pauseText(long seconds) { return seconds > 0 ? "in " + std::to_string(seconds) + " s" : "now"; }
}  // namespace

std::string serverNotReachable(const std::string& host) { return host + " not reachable. Try again later."; }
const char* const connectionLostMidway = "Connection lost midway. Try again later.";

std::string noAnswer(const std::string& host, const FetchResult& failed) {
    // What no retry cures (a refused certificate, a body over its limit ...) reads as before.
    if (!RetryPolicy::retryable(failed)) return noInternet;
    // Three causes have no case of their own: connectionLost, noData and serverBusy all read as a
    // connection lost midway. A cause added to the enum gets that text too, until it is given a
    // case here.
    switch (RetryPolicy::causeOf(failed)) {
        case RetryCause::noNetwork: return noInternet;
        case RetryCause::serverUnreachable: return serverNotReachable(host);
        default: return connectionLostMidway;
    }
}

// Puts the cause before the pause: serverBusy with 5 seconds gives "Server busy: retrying in 5 s",
// and with 0 seconds "Server busy: retrying now".
std::string retrying(RetryCause cause, long seconds) {
    // The starting value covers a cause outside the listed ones, so what is never null when the
    // string is built from it. With no default in the switch, a compiler that checks enum switches
    // can point out a cause left without a case.
    const char* what = "Connection lost";
    switch (cause) {
        case RetryCause::noNetwork: what = "No network"; break;
        case RetryCause::serverUnreachable: what = "Server not reachable"; break;
        case RetryCause::connectionLost: what = "Connection lost"; break;
        case RetryCause::noData: what = "No data"; break;
        case RetryCause::serverBusy: what = "Server busy"; break;
    }
    return std::string(what) + ": retrying " + pauseText(seconds);
}

std::string notAvailableYet(const std::string& displayName) { return displayName + " is not available yet."; }
// The installed version comes before the offered one, as in updateWaiting, although here the
// installed one is the higher.
std::string newerInstalled(const std::string& displayName, const std::string& installed, const std::string& offered) {
    return displayName + ": installed " + installed + " is newer than " + offered + ".";
}
std::string installedOne(const std::string& displayName) { return displayName + " installed."; }
const char* const nothingToInstall = "Nothing to install: all done.";
std::string batchDone(int installed, int failed) {
    // The retry advice appears only when something failed: 3 and 1 give "3 installed, 1 failed.
    // Touch INSTALL MY PLUGINS to retry." The guide names the same button, so a new caption has to
    // be changed in both texts.
    if (failed > 0)
        return std::to_string(installed) + " installed, " + std::to_string(failed) +
               " failed. Touch INSTALL MY PLUGINS to retry.";
    return std::to_string(installed) + " plugin(s) installed.";
}
const char* const hubUpToDate = "Vesk Hub is up to date";
std::string hubNotForThisMpc(const std::string& version) {
    return "Vesk Hub " + version + " is not for this MPC. Nothing changed.";
}
std::string badFolderName(const std::string& displayName) { return "Bad folder name for " + displayName; }
std::string cannotWrite(const std::string& displayName) { return displayName + ": cannot write on the drive."; }
std::string downloading(const std::string& displayName, std::uint64_t bytes) {
    // Whole MB plus one, so a small package never reads "0 MB": 300000 bytes give 1 MB and 5000000
    // give 4 + 1 = 5 MB. An exact multiple also gains one, so 1048576 bytes read as 2 MB.
    return "Downloading " + displayName + " (" + std::to_string(bytes / 1048576 + 1) + " MB)...";
}
std::string tooBigForOnePiece(const std::string& displayName) {
    return displayName + ": package too large. Old version kept.";
}
std::string downloadingPercent(const std::string& displayName, std::uint64_t chunk, std::uint64_t chunks) {
    // chunks must not be 0, since it is the divisor. Multiplying before dividing keeps the integer
    // result useful: chunk 3 of 7 is 300 / 7 = 42%, where 3 / 7 first would give 0.
    return "Downloading " + displayName + ": " + std::to_string(chunk * 100 / chunks) + "%";
}
std::string refusedOutside(const std::string& host) { return "Refused: download outside " + host; }
std::string installing(const std::string& displayName) { return "Installing " + displayName + "..."; }
const char* const transferStopped = "transfer stopped";

std::string downloadFailed(const std::string& displayName, long status, const std::string& detail) {
    // One cause is shown: the detail when there is one, else the status, as in "HTTP 404".
    // logDownloadFailed writes both.
    return "Download of " + displayName + " failed: " + (!detail.empty() ? detail : "HTTP " + std::to_string(status));
}
std::string driveFull(const std::string& displayName) { return displayName + ": drive full? Old version kept."; }
// With 1500000 of 3000000 bytes fetched this reads "1 of 3 MB": the first number counts whole MB
// already here, the second is the total rounded up.
std::string downloadingBytes(const std::string& displayName, std::uint64_t fetched, std::uint64_t toFetch) {
    // Shown in whole MB, the total rounded up so that a small fetch is not "0 MB".
    return "Downloading " + displayName + ": " + std::to_string(fetched / 1048576) + " of " +
           std::to_string((toFetch + 1048575) / 1048576) + " MB";
}
// Whenever needed is larger than free, the first number shown is larger too: 30000000 and 29500000
// bytes give 29 MB needed and 28 MB free. logNoRoom keeps the exact bytes of both.
std::string noRoom(const std::string& displayName, std::uint64_t needed, std::uint64_t free) {
    // Needed rounded up and free rounded down: never "needs 30 MB, 30 MB free".
    return displayName + ": needs " + std::to_string((needed + 1048575) / 1048576) + " MB, drive has " +
           std::to_string(free / 1048576) + " MB free.";
}
std::string downloadDamaged(const std::string& displayName) {
    return displayName + ": download damaged. Old version kept.";
}
// Returns a fragment without a capital or a full stop, because the callers put the plug-in's name
// and a colon before it and installFailed adds the end of the sentence. Any new reason has to fit
// both the screen text and the log line.
std::string installFailureReason(const InstallFailure& failure) {
    switch (failure.kind) {
        case InstallFault::none: return "";
        case InstallFault::badFolderName: return "bad folder name";
        case InstallFault::fingerprintMismatch: return "download damaged (fingerprint mismatch)";
        case InstallFault::unreadable: return "cannot read the download";
        case InstallFault::notPackage: return "not a Vesk package";
        case InstallFault::badEntryCount: return "bad package";
        case InstallFault::truncated: return "truncated package";
        case InstallFault::unsafePath: return "unsafe path in package";
        case InstallFault::cannotCreateFolder: return "cannot create folder";
        // One of two faults whose text comes from the failure itself: this one needs about filled
        // in, and refusedBeforeSwap needs detail. If either is left empty, the message loses its
        // cause.
        case InstallFault::cannotWriteEntry: return "cannot write " + failure.about;
        case InstallFault::driveFull: return "disk full?";
        case InstallFault::refusedBeforeSwap: return failure.detail;
        case InstallFault::cannotMoveOldVersion: return "cannot replace the old version";
        case InstallFault::cannotInstall: return "cannot install";
        case InstallFault::stopped: return "stopped by closing the hub";
    }
    // Reached only for a value outside the listed kinds. The switch has no default, so a compiler
    // that checks enum switches can report a kind without a text, and this line still gives the
    // function a result.
    return "";
}

// Every text made here says that the old version was kept, so it suits failures that leave the old
// folder in place. A kind of none has an empty reason and is not meant to come here.
std::string installFailed(const std::string& displayName, const InstallFailure& failure) {
    // A drive that filled up reads the same whichever step found it.
    if (failure.kind == InstallFault::driveFull) return driveFull(displayName);
    return displayName + ": " + installFailureReason(failure) + ". Old version kept.";
}

const char* const cannotBackUpPresets = "cannot back up presets";
std::string notForThisMpc(const std::string& problem) { return "not for this MPC: " + problem; }

const char* const cannotRemoveFolder = "This folder cannot be removed.";
std::string notInstalledToRemove(const std::string& displayName) { return displayName + " is not installed."; }
// The 10 s is only wording; nothing here measures it. Whatever times the second touch has to use
// the same limit, or the user is told the wrong one.
std::string touchAgainToRemove(const std::string& displayName) {
    return "Touch UNINSTALL again within 10 s to remove " + displayName + ".";
}
const char* const backupFailedNothingRemoved = "Could not back up the presets. Nothing removed.";
// The user's side of logUninstallIncomplete: this one names the plug-in as displayed, the log line
// names its folder.
std::string removedPartly(const std::string& displayName) { return displayName + ": could not remove everything."; }
std::string removed(const std::string& displayName) { return displayName + " removed."; }

const char* const logTermsAccepted = "licence acceptee";
std::string logPassFailed(const std::string& what) { return "error: " + what; }
// Takes a prefix of the key, as do the retired-key lines below, so the log can tell keys apart
// without holding a whole one.
std::string logCatalogueTaken(const std::string& date, const std::string& keyPrefix) {
    return "manifest OK (" + date + ") key " + keyPrefix;
}
const char* const logCatalogueRefused = "manifest: signature refusee";
std::string logCatalogueRetiredKey(const std::string& keyPrefix) { return "manifest: retired key " + keyPrefix; }
// The serial arrives as text and the recorded one as a number, and both are printed as they are.
// No comparison happens here; the caller has already made it.
std::string logCatalogueOlder(const std::string& serial, std::uint64_t recorded) {
    return "manifest: serial " + serial + " older than " + std::to_string(recorded);
}
std::string logKeyRetired(const std::string& keyPrefix) { return "manifest: key " + keyPrefix + " retired"; }
std::string logTrustRecordNotKept(const std::string& reason) { return "manifest: trust record not kept: " + reason; }
std::string logCheckFailed(long status, const std::string& detail) {
    return "manifest: " + std::to_string(status) + " " + detail;
}
// Status and detail are both written, then the pause: status 503, detail "busy" and 5 seconds end
// in "503 busy, in 5 s". Without a wait the line ends in "at once" instead of the "now" that
// pauseText would give.
std::string logRetry(const std::string& subject, const FetchResult& failed, long seconds) {
    return "retry " + subject + ": " + std::to_string(failed.status) + " " + failed.detail +
           (seconds > 0 ? ", " + pauseText(seconds) : ", at once");
}
// The number is of repeats beyond the line already logged, so one failure followed by four
// identical ones is reported as 4, not 5.
std::string logRetryRepeated(const std::string& subject, std::uint64_t times) {
    return "retry " + subject + ": the same " + std::to_string(times) + " more times";
}
std::string logTooBigForOnePiece(const std::string& displayName, std::uint64_t size, std::uint64_t ceiling) {
    return "download " + displayName + ": " + std::to_string(size) + " bytes, over the one-piece limit of " +
           std::to_string(ceiling);
}
std::string logFolderIsTheHubs(const std::string& displayName) {
    return "install " + displayName + ": the folder is the hub's own";
}
// The folder is given without its suffix; ".old" is added here for the retired name. Passing the
// retired name itself would log ".old.old".
std::string logRestored(const std::string& folder) { return "restored " + folder + " from " + folder + ".old"; }
std::string logReleaseFileLeftOut(const std::string& path) {
    return "Vesk Hub release: left out " + path + ", the drive's own is kept";
}
const char* const logHubUpdateFinished = "finished the update of Vesk Hub that was cut short";
const char* const logHubUpdateUndone = "removed the incomplete update of Vesk Hub";
const char* const logHubUpdateStuck = "cannot finish the update of Vesk Hub that was cut short";
std::string logInstalled(const std::string& displayName, const std::string& version) {
    return "installed " + displayName + " " + version;
}
// Hands the fault's words to the overload below, so a full drive is logged as "disk full?" while
// installFailed shows the driveFull text. The overload also serves reasons that have no
// InstallFailure.
std::string logInstallFailed(const std::string& displayName, const InstallFailure& failure) {
    return logInstallFailed(displayName, installFailureReason(failure));
}
std::string logInstallFailed(const std::string& displayName, const std::string& reason) {
    return "install " + displayName + ": " + reason;
}
const char* const fingerprintMismatch = "b2";
std::string logDownloadFailed(const std::string& subject, long status, const std::string& detail) {
    return "download " + subject + ": " + std::to_string(status) + " " + detail;
}
std::string logNoRoom(const std::string& displayName, std::uint64_t needed, std::uint64_t free) {
    return "install " + displayName + ": needs " + std::to_string(needed) + " bytes, " + std::to_string(free) + " free";
}
std::string logIndexNotUsed(const std::string& displayName, const std::string& reason) {
    return "download " + displayName + ": index not used (" + reason + "), fetching the package";
}
const char* const indexRefused = "index refused";
const char* const indexDamaged = "index does not match the package";
// Words only the failures that concern ranges themselves.
std::string rangeRefused(RangeFailure failure) {
    switch (failure) {
        case RangeFailure::ignoredRange: return "server ignores ranges";
        case RangeFailure::unsatisfiable: return "range refused: 416";
        case RangeFailure::wrongRange: return "wrong Content-Range";
        case RangeFailure::shortBody: return "range cut short";
        // These three are listed rather than left to a default, so that a new RangeFailure can be
        // noticed by the compiler. They share the general text below.
        case RangeFailure::none:
        case RangeFailure::status:
        case RangeFailure::transfer: break;
    }
    return "range failed";
}
// Three counts of one type in a row: reused, fetched, written. Swapping two compiles and gives a
// believable but wrong line.
std::string logBytesOfInstall(const std::string& displayName, std::uint64_t reused, std::uint64_t fetched,
                              std::uint64_t written) {
    return "install " + displayName + ": " + std::to_string(reused) + " bytes reused, " + std::to_string(fetched) +
           " fetched, " + std::to_string(written) + " written";
}
std::string logResumingStaged(const std::string& displayName, std::uint64_t keptBytes) {
    return "download " + displayName + ": resuming with " + std::to_string(keptBytes) + " bytes staged";
}
std::string logKeptStaged(const std::string& displayName) {
    return "download " + displayName + ": staged files kept for the next install";
}
// The part number is printed as given, with no shift between counting from 0 and from 1, so the
// log follows the caller's numbering.
std::string logResuming(const std::string& displayName, std::uint64_t chunk) {
    return "download " + displayName + ": resuming at part " + std::to_string(chunk);
}
std::string logKeptParts(const std::string& displayName, std::uint64_t kept, std::uint64_t chunks) {
    return "download " + displayName + ": kept " + std::to_string(kept) + " of " + std::to_string(chunks) + " parts";
}
// The name arrives with its suffix: dropUnofferedDownloads passes the folder followed by ".dl" or
// ".part", which shows in the log whether a kept download or staged files were removed.
std::string logRemovedUnoffered(const std::string& download) {
    return "removed download " + download + ": no longer offered";
}
std::string logRemovedStaleDownload(const std::string& name) { return "removed stale download " + name; }
std::string logRemovedStaleRecord(const std::string& name) { return "removed stale download record " + name; }
std::string logBackupCannotCopy(const std::string& path) { return "presets backup: cannot copy " + path; }
std::string logBackupLinkLeftOut(const std::string& path) { return "presets backup: link left out " + path; }
std::string logBackupCannotSync(const std::string& path) { return "presets backup: cannot sync " + path; }
std::string logBackupRemoved(const std::string& path) { return "presets backup: partial copy removed " + path; }
std::string logBackupStopped(const std::string& path) { return "presets backup: stopped by closing the hub " + path; }
std::string logRemovedLeftover(const std::string& name) { return "removed leftover " + name; }
// The three uninstall lines take the folder name, where the texts for the user take the display
// name, so the log says which folder on the drive was touched.
std::string logUninstallBackupFailed(const std::string& folder) { return "uninstall " + folder + ": backup failed"; }
std::string logUninstallIncomplete(const std::string& folder) { return "uninstall " + folder + ": incomplete"; }
std::string logUninstalled(const std::string& folder) { return "uninstalled " + folder; }

}  // namespace messages
}  // namespace vesk
