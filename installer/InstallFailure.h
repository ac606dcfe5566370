#pragma once
// Why an install failed, as a kind the caller can tell apart, not as words:
// the installer knows nothing of how its caller shows a failure, so the
// texts are chosen above it (the hub's message table, a tool's own output).
#include <string>

#include "installer/PackageReader.h"

namespace vesk {

enum class InstallFault {
    none,
    badFolderName,         // the plug-in folder's name is refused (isValidFolderName)
    fingerprintMismatch,   // a package held in memory does not have the expected fingerprint
    unreadable,            // the package file cannot be opened
    notPackage,            // too short for a header, or no magic
    badEntryCount,         // 0 or more than kMaxPackageEntries entries
    truncated,             // an entry runs past the package's end
    unsafePath,            // an entry path isSafeEntryPath refuses; about: that path
    cannotCreateFolder,    // the staging folder or one below it; about: the folder
    cannotWriteEntry,      // an entry's file cannot be created; about: the entry path
    driveFull,             // an entry, or the sync before the swap, did not fully reach the drive
    refusedBeforeSwap,     // the caller's BeforeSwap refused; detail: its own words
    cannotMoveOldVersion,  // the old version could not be moved aside
    cannotInstall,         // the staged version could not be renamed into place
    stopped,               // a stop was requested (the hub is closing): the staged version was dropped
};

// The last kind, for tables that must cover them all.
constexpr InstallFault kLastInstallFault = InstallFault::stopped;

struct InstallFailure {
    InstallFault kind = InstallFault::none;
    std::string about;   // the path or entry it concerns, when there is one
    std::string detail;  // what else is known (a hook's refusal), or empty
};

// The kind a package reader's fault makes of an install.
InstallFault installFault(PackageFault fault);

}  // namespace vesk
