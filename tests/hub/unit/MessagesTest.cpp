// The hub's texts: those assembled from parts, and the one wording of a full drive.
#include <gtest/gtest.h>

#include "config/KnownPlugins.h"
#include "hub/InfoSplit.h"
#include "hub/Messages.h"

namespace vesk {
namespace {

TEST(Messages, AFullDriveReadsTheSameOnEveryPath) {
    EXPECT_EQ(messages::driveFull("Fernwell"), "Fernwell: drive full? Old version kept.");
    // The entry's path is filled in on purpose: neither the shown text nor the log line may carry
    // it, so a full drive reads the same whichever file was being written.
    const InstallFailure full{InstallFault::driveFull, "Presets/Bank A/Glass Pad.fxp", ""};
    EXPECT_EQ(messages::installFailed("Fernwell", full), messages::driveFull("Fernwell"));
    EXPECT_EQ(messages::logInstallFailed("Fernwell", full), "install Fernwell: disk full?");
}

// Every kind of install failure has its words, shown with the old version
// kept and logged as they are.
TEST(Messages, EveryInstallFailureHasItsText) {
    struct Case {
        InstallFailure failure;
        const char* reason;
    };
    // The second field is the path or name concerned, and it reaches the reason only for
    // cannotWriteEntry. The third is a ready-made reason, which refusedBeforeSwap passes on word
    // for word. The other rows fill in a path only to show that it stays out of the text.
    const Case cases[] = {
        {{InstallFault::badFolderName, "Fernwell", ""}, "bad folder name"},
        {{InstallFault::fingerprintMismatch, "", ""}, "download damaged (fingerprint mismatch)"},
        {{InstallFault::unreadable, "/drive/Fernwell.dl", ""}, "cannot read the download"},
        {{InstallFault::notPackage, "", ""}, "not a Vesk package"},
        {{InstallFault::badEntryCount, "", ""}, "bad package"},
        {{InstallFault::truncated, "", ""}, "truncated package"},
        {{InstallFault::unsafePath, "../up", ""}, "unsafe path in package"},
        {{InstallFault::cannotCreateFolder, "/drive/x.part/a", ""}, "cannot create folder"},
        {{InstallFault::cannotWriteEntry, "Presets/a.fxp", ""}, "cannot write Presets/a.fxp"},
        {{InstallFault::driveFull, "a", ""}, "disk full?"},
        {{InstallFault::refusedBeforeSwap, "/drive/x", "cannot back up presets"}, "cannot back up presets"},
        {{InstallFault::cannotMoveOldVersion, "/drive/x", ""}, "cannot replace the old version"},
        {{InstallFault::cannotInstall, "/drive/x", ""}, "cannot install"},
        {{InstallFault::stopped, "", ""}, "stopped by closing the hub"},
    };
    // The kinds count from 1, so the value of the last one is also their number. A kind added at
    // the end, with kLastInstallFault moved to it, stops the build until it has a row here.
    static_assert(sizeof cases / sizeof cases[0] == static_cast<std::size_t>(kLastInstallFault),
                  "one case for each kind of install failure");
    for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.reason);
        // In the order of the kinds, so a kind added is a kind without a case.
        EXPECT_EQ(static_cast<std::size_t>(c.failure.kind), i + 1);
        EXPECT_EQ(messages::installFailureReason(c.failure), c.reason);
        EXPECT_EQ(messages::logInstallFailed("Fernwell", c.failure), std::string("install Fernwell: ") + c.reason);
        const std::string shown = messages::installFailed("Fernwell", c.failure);
        // The full drive is the one kind whose shown text is not built from its reason: the log
        // says "disk full?", the screen "drive full?". The general pattern would give "disk
        // full?." with a stray full stop.
        if (c.failure.kind == InstallFault::driveFull)
            EXPECT_EQ(shown, messages::driveFull("Fernwell"));
        else
            EXPECT_EQ(shown, std::string("Fernwell: ") + c.reason + ". Old version kept.");
    }
}

TEST(Messages, AssembledTexts) {
    struct Case {
        std::string text;
        const char* expected;
    };
    // Rows in pairs show where the wording turns. The plain download size is whole megabytes plus
    // one, so 0 bytes read as 1 MB and exactly 1048576 as 2 MB; the percentage is cut, 1 of 3
    // giving 33. A status of 0 puts the error text in place of the HTTP code, no failures drop the
    // retry hint, and a wait of 0 s reads "now".
    const Case cases[] = {
        {messages::downloading("Fernwell", 0), "Downloading Fernwell (1 MB)..."},
        {messages::downloading("Fernwell", 1048576), "Downloading Fernwell (2 MB)..."},
        {messages::downloadingPercent("Fernwell", 1, 3), "Downloading Fernwell: 33%"},
        {messages::downloadFailed("Fernwell", 503, ""), "Download of Fernwell failed: HTTP 503"},
        {messages::downloadFailed("Fernwell", 0, "Timeout was reached"),
         "Download of Fernwell failed: Timeout was reached"},
        {messages::batchDone(3, 0), "3 plugin(s) installed."},
        {messages::batchDone(2, 1), "2 installed, 1 failed. Touch INSTALL MY PLUGINS to retry."},
        {messages::retrying(RetryCause::serverBusy, 4), "Server busy: retrying in 4 s"},
        {messages::retrying(RetryCause::noData, 0), "No data: retrying now"},
        {messages::retrying(RetryCause::connectionLost, 1), "Connection lost: retrying in 1 s"},
        {messages::retrying(RetryCause::noNetwork, 2), "No network: retrying in 2 s"},
        {messages::retrying(RetryCause::serverUnreachable, 8), "Server not reachable: retrying in 8 s"},
        {messages::serverNotReachable("cat.example.invalid"), "cat.example.invalid not reachable. Try again later."},
        {messages::tooBigForOnePiece("Fernwell"), "Fernwell: package too large. Old version kept."},
        {messages::logTooBigForOnePiece("Fernwell", 67108865, 67108864),
         "download Fernwell: 67108865 bytes, over the one-piece limit of 67108864"},
        {messages::logRetryRepeated("Fernwell part 3", 12), "retry Fernwell part 3: the same 12 more times"},
        {messages::logDownloadFailed("Fernwell part 2", 200, ""), "download Fernwell part 2: 200 "},
        {messages::catalogueRetiredKey("cat.example.invalid"),
         "List from cat.example.invalid signed with a retired key. Nothing changed."},
        {messages::catalogueOlder("cat.example.invalid"),
         "List from cat.example.invalid is older than the last one. Nothing changed."},
        {messages::logCatalogueTaken("2026-12-01", "0a1b2c3d"), "manifest OK (2026-12-01) key 0a1b2c3d"},
        {messages::logCatalogueOlder("none", 17), "manifest: serial none older than 17"},
        {messages::logRestored("Studio Vesk - VST - Fernwell"),
         "restored Studio Vesk - VST - Fernwell from Studio Vesk - VST - Fernwell.old"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.text, c.expected);
    // Only the status is set. The log line puts the error text after the status and a blank, so
    // with no error text the blank is left standing before the comma. A wait of 0 reads "at once"
    // here, where the screen says "now".
    FetchResult failed;
    failed.status = 503;
    EXPECT_EQ(messages::logRetry("manifest", failed, 2), "retry manifest: 503 , in 2 s");
    EXPECT_EQ(messages::logRetry("manifest", failed, 0), "retry manifest: 503 , at once");
}

// A check without an HTTP answer names its cause: no network at all, the
// server's address refusing or silent, or a connection lost midway; what no
// retry cures reads as before.
TEST(Messages, ACheckWithoutAnAnswerNamesItsCause) {
    const std::string host = "cat.example.invalid";
    const std::string unreachable = messages::serverNotReachable(host);
    // The status answered before the failure matters for a timeout: with 0 the server never spoke
    // and is called unreachable, with 200 the connection was lost midway. A lost connection reads
    // the same with either status, and an answer of 200 does not change the text for tooBig.
    const struct {
        FetchFailure failure;
        long answered;
        std::string expected;
    } cases[] = {
        {FetchFailure::noNetwork, 0, messages::noInternet},
        {FetchFailure::connectFailed, 0, unreachable},
        {FetchFailure::timedOut, 0, unreachable},
        {FetchFailure::timedOut, 200, messages::connectionLostMidway},
        {FetchFailure::connectionLost, 200, messages::connectionLostMidway},
        {FetchFailure::connectionLost, 0, messages::connectionLostMidway},
        {FetchFailure::tls, 0, messages::noInternet},
        {FetchFailure::tooBig, 200, messages::noInternet},
        {FetchFailure::redirect, 0, messages::noInternet},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.failure));
        FetchResult failed;
        failed.failure = c.failure;
        // answerStatus is set apart from status, which keeps its default: the server may have
        // begun an answer that never became a complete result.
        failed.answerStatus = c.answered;
        EXPECT_EQ(messages::noAnswer(host, failed), c.expected);
    }
}

// "info" shows two lines of 31 characters: the longest fixed messages fit
// without a word cut short.
TEST(Messages, FixedInfoMessagesFitTheTwoLines) {
    // With the build's default server name.
    const std::string notReachable = messages::serverNotReachable("catalogue.studiovesk.invalid");
    for (const char* text : {messages::termsReminder, messages::otherHubChangingDrive, messages::noInternet,
                             messages::backupFailedNothingRemoved, messages::nothingToInstall,
                             messages::connectionLostMidway, notReachable.c_str()}) {
        const std::pair<std::string, std::string> lines = splitInfoText(text);
        // The split drops the blank at which it breaks the line, so joining the halves with one
        // blank must give the message back. A word cut in two would gain a blank, and text beyond
        // the second line would be missing. A message that fits one line gets no blank added.
        EXPECT_EQ(lines.first + (lines.second.empty() ? "" : " ") + lines.second, text);
    }
}

// A refusal for want of room never shows the need as no more than what is
// free, and fits the two lines with the longest display name.
TEST(Messages, NoRoomRoundsTheNeedUpAndTheFreeDown) {
    const std::uint64_t mib = 1048576;
    // The first row is the one that matters: one byte short of 30 MB. Rounding both figures the
    // same way up would show 30 MB needed and 30 MB free; rounding the free space down gives 29.
    const struct {
        std::uint64_t needed, free;
        const char* expected;
    } cases[] = {
        {30 * mib, 30 * mib - 1, "Fernwell: needs 30 MB, drive has 29 MB free."},
        {30 * mib + 1, 30 * mib, "Fernwell: needs 31 MB, drive has 30 MB free."},
        {1, 0, "Fernwell: needs 1 MB, drive has 0 MB free."},
    };
    for (const auto& c : cases) EXPECT_EQ(messages::noRoom("Fernwell", c.needed, c.free), c.expected);
    // The log keeps exact bytes: this need is one byte over 40 MB, which a rounded figure would
    // hide.
    EXPECT_EQ(messages::logNoRoom("Fernwell", 41943041, 31457280),
              "install Fernwell: needs 41943041 bytes, 31457280 free");
    // Taken from the plug-in table, so a longer name added there is tested without a change here.
    std::string longest;
    for (const KnownPlugin& plugin : knownPlugins)
        if (std::string(plugin.displayName).size() > longest.size()) longest = plugin.displayName;
    for (const std::string& text : {messages::noRoom(longest, 6000 * mib, 5999 * mib),
                                    messages::downloadingBytes(longest, 4999 * mib, 5000 * mib)}) {
        const std::pair<std::string, std::string> lines = splitInfoText(text);
        // The blank is added without a condition because these texts are too long for one line; a
        // text with an empty second line would fail here.
        EXPECT_EQ(lines.first + " " + lines.second, text);
    }
}

// The bytes an install with an index fetches: whole MB taken, the total
// rounded up, so a fetch of a few bytes is never "0 of 0 MB".
TEST(Messages, DownloadingBytesCountsWholeMegabytes) {
    const std::uint64_t mib = 1048576;
    EXPECT_EQ(messages::downloadingBytes("Fernwell", 0, 1), "Downloading Fernwell: 0 of 1 MB");
    // One byte short of 4 MB still counts as 3. A total that is already a whole number of
    // megabytes stays as it is, so 512 MB is not shown as 513, unlike the size in
    // messages::downloading.
    EXPECT_EQ(messages::downloadingBytes("Fernwell", 4 * mib - 1, 512 * mib), "Downloading Fernwell: 3 of 512 MB");
    EXPECT_EQ(messages::downloadingBytes("Fernwell", 512 * mib, 512 * mib), "Downloading Fernwell: 512 of 512 MB");
}

}  // namespace
}  // namespace vesk
