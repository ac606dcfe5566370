#pragma once
// Every text the hub shows and every line it writes to its log, in one
// table. The commands say what happened (the failure kinds the catalogue
// client and the installer report, and the hub's own outcomes); the words
// are chosen here and nowhere else. Screen texts go through HubDisplay
// ("info" holds two lines of 31 characters, every other text one line);
// log lines are written without their time stamp.
#include <array>
#include <cstdint>
#include <string>

#include "catalogue/HttpClient.h"
#include "catalogue/RangeFetch.h"
#include "catalogue/RetryPolicy.h"
#include "installer/InstallFailure.h"

namespace vesk {
namespace messages {

// ---- Screen texts ------------------------------------------------------

// "restart"
extern const char* const restartNow;  // "RESTART YOUR MPC NOW"
std::string batchStep(std::size_t position, std::size_t count, const std::string& displayName);

// "hub"
std::string hubLine(const std::string& version);
std::string hubUpdateAvailable(const std::string& version);
extern const char* const hubUpdated;  // also on "info"

// "checkinfo"
extern const char* const catalogueChecked;
extern const char* const checkFailed;

// "accepted", "summary"
// "guide", one text per guide step; agreement: where the terms can be read.
std::array<std::string, 3> guide(const std::string& agreement);
extern const char* const termsAccepted;
extern const char* const termsNotAccepted;
std::string toInstall(int count);
extern const char* const allInstalled;

// "status"
extern const char* const notInstalled;
extern const char* const comingSoon;
std::string installedVersion(const std::string& version);
std::string updateWaiting(const std::string& installed, const std::string& offered);

// "info": the hub and the drive
extern const char* const starting;
extern const char* const termsReminder;
extern const char* const thankYou;
extern const char* const otherHubChangingDrive;
std::string passFailed(const std::string& shown);
std::string cryptoFailed(const std::string& cause);

// "info": the catalogue
std::string checking(const std::string& host);
std::string connectedTo(const std::string& host);
std::string updatesReady(std::int32_t count);
extern const char* const upToDate;
std::string catalogueNotVerified(const std::string& host);
std::string catalogueRetiredKey(const std::string& host);
std::string catalogueOlder(const std::string& host);
std::string serverAnswered(const std::string& host, long status);
extern const char* const noInternet;
std::string serverNotReachable(const std::string& host);
extern const char* const connectionLostMidway;
// A check that got no HTTP answer, in the words for its cause.
std::string noAnswer(const std::string& host, const FetchResult& failed);
// A pause between two tries of a transfer.
std::string retrying(RetryCause cause, long seconds);

// "info": installing
std::string notAvailableYet(const std::string& displayName);
std::string newerInstalled(const std::string& displayName, const std::string& installed, const std::string& offered);
std::string installedOne(const std::string& displayName);
extern const char* const nothingToInstall;
std::string batchDone(int installed, int failed);
extern const char* const hubUpToDate;
std::string hubNotForThisMpc(const std::string& version);
std::string badFolderName(const std::string& displayName);
std::string cannotWrite(const std::string& displayName);
std::string downloading(const std::string& displayName, std::uint64_t bytes);
std::string tooBigForOnePiece(const std::string& displayName);
std::string downloadingPercent(const std::string& displayName, std::uint64_t chunk, std::uint64_t chunks);
// A package with an index: the bytes fetched of those it must fetch.
std::string downloadingBytes(const std::string& displayName, std::uint64_t fetched, std::uint64_t toFetch);
std::string refusedOutside(const std::string& host);
std::string installing(const std::string& displayName);
std::string downloadFailed(const std::string& displayName, long status, const std::string& detail);
// The detail of a download ended by the hub's close.
extern const char* const transferStopped;
std::string driveFull(const std::string& displayName);
// An install refused before anything was fetched: the room it needs, the room free.
std::string noRoom(const std::string& displayName, std::uint64_t needed, std::uint64_t free);
std::string downloadDamaged(const std::string& displayName);
// What the installer reported, the old version kept; a full drive reads as
// driveFull, whichever step found it.
std::string installFailed(const std::string& displayName, const InstallFailure& failure);
// The installer's failure in words, as "info" and the log give it: the
// words of a hook's refusal (refusedBeforeSwap) are its own detail.
std::string installFailureReason(const InstallFailure& failure);
// The hub's own reasons for refusing a swap, shown and logged as the installer's are.
extern const char* const cannotBackUpPresets;
std::string notForThisMpc(const std::string& problem);

// "info": uninstalling
extern const char* const cannotRemoveFolder;
std::string notInstalledToRemove(const std::string& displayName);
std::string touchAgainToRemove(const std::string& displayName);
extern const char* const backupFailedNothingRemoved;
std::string removedPartly(const std::string& displayName);
std::string removed(const std::string& displayName);

// ---- Log lines ---------------------------------------------------------

extern const char* const logTermsAccepted;  // "licence acceptee"
std::string logPassFailed(const std::string& what);
// keyPrefix: the first 8 hex digits of the key that verified the catalogue.
std::string logCatalogueTaken(const std::string& date, const std::string& keyPrefix);
extern const char* const logCatalogueRefused;  // "manifest: signature refusee"
std::string logCatalogueRetiredKey(const std::string& keyPrefix);
// The refused catalogue's serial ("none" without one) and the highest seen.
std::string logCatalogueOlder(const std::string& serial, std::uint64_t recorded);
std::string logKeyRetired(const std::string& keyPrefix);
std::string logTrustRecordNotKept(const std::string& reason);
std::string logCheckFailed(long status, const std::string& detail);
std::string logRetry(const std::string& subject, const FetchResult& failed, long seconds);
// The retry line before it came again this many times more.
std::string logRetryRepeated(const std::string& subject, std::uint64_t times);
std::string logTooBigForOnePiece(const std::string& displayName, std::uint64_t size, std::uint64_t ceiling);
std::string logFolderIsTheHubs(const std::string& displayName);
std::string logRestored(const std::string& folder);
// The hub's own update: a file of the hub's own records or log in a release,
// left out; and, at start-up, an update cut short.
std::string logReleaseFileLeftOut(const std::string& path);
extern const char* const logHubUpdateFinished;
extern const char* const logHubUpdateUndone;
extern const char* const logHubUpdateStuck;
std::string logInstalled(const std::string& displayName, const std::string& version);
std::string logInstallFailed(const std::string& displayName, const InstallFailure& failure);
// The hub's own reason for an install that never reached the installer.
std::string logInstallFailed(const std::string& displayName, const std::string& reason);
extern const char* const fingerprintMismatch;  // the reason logged for a damaged download
std::string logDownloadFailed(const std::string& subject, long status, const std::string& detail);
std::string logNoRoom(const std::string& displayName, std::uint64_t needed, std::uint64_t free);
// A package with an index fetched whole after all, and why.
std::string logIndexNotUsed(const std::string& displayName, const std::string& reason);
extern const char* const indexRefused;  // an index too large or not on the catalogue's server
extern const char* const indexDamaged;  // an index unreadable, or not telling its package
std::string rangeRefused(RangeFailure failure);
// What an install with an index did with the package's bytes.
std::string logBytesOfInstall(const std::string& displayName, std::uint64_t reused, std::uint64_t fetched,
                              std::uint64_t written);
// An install with an index going on from the staged files an earlier one kept; one cut short keeping them.
std::string logResumingStaged(const std::string& displayName, std::uint64_t keptBytes);
std::string logKeptStaged(const std::string& displayName);
std::string logResuming(const std::string& displayName, std::uint64_t chunk);
std::string logKeptParts(const std::string& displayName, std::uint64_t kept, std::uint64_t chunks);
std::string logRemovedUnoffered(const std::string& download);
std::string logRemovedStaleDownload(const std::string& name);
std::string logRemovedStaleRecord(const std::string& name);
std::string logBackupCannotCopy(const std::string& path);
std::string logBackupLinkLeftOut(const std::string& path);
std::string logBackupCannotSync(const std::string& path);
std::string logBackupRemoved(const std::string& path);
std::string logBackupStopped(const std::string& path);
// A working folder of an install, an uninstall or the hub's own update that
// start-up removed.
std::string logRemovedLeftover(const std::string& name);
std::string logUninstallBackupFailed(const std::string& folder);
std::string logUninstallIncomplete(const std::string& folder);
std::string logUninstalled(const std::string& folder);

}  // namespace messages
}  // namespace vesk
