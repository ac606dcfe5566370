// Installing and updating the selected plug-in through the "action" button:
// in one piece and in chunks, over an old version with presets, and the
// downloads the hub refuses or finds damaged.
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "tests/hub/HubFixture.h"
#include "tests/support/TestFiles.h"

namespace vesk::test {
namespace {

// The row that both DeliveryTest tests update. The package paths spell out "r3" themselves, so
// changing this number moves the plug-in and its folder but not the addresses it is served at.
constexpr int kInstallRow = 3;

// A path without a slash comes back whole: rfind then gives npos, and npos + 1 wraps round to 0. A
// path that ends in a slash gives an empty string.
std::string lastComponentOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

class InstallTest : public HubTest {
protected:
    // Lays the old version 1.0 of a plug-in, with its user's presets.
    void layOldVersion(int row) {
        const std::string folder = pluginFolder(folderOf(row));
        installOnDrive(folderOf(row), "1.0");
        // No package in this file holds old-only.txt, so its presence afterwards tells whether the
        // folder was replaced or left alone.
        ASSERT_TRUE(writeFile(folder + "/old-only.txt", "dropped in 1.1"));
        // One preset lies directly in Presets and one in a subfolder, so a backup that copies just
        // the top level would be caught.
        ASSERT_TRUE(makeFolders(folder + "/Presets/Bank A"));
        ASSERT_TRUE(writeFile(folder + "/Presets/Warm Pad.preset", "user pad"));
        ASSERT_TRUE(writeFile(folder + "/Presets/Bank A/Lead.preset", "user lead"));
    }
};

// The same update in one piece ("/pkg/r3") and in chunks ("/pkg/r3/").
class DeliveryTest : public InstallTest, public ::testing::WithParamInterface<bool> {
protected:
    bool chunked() const { return GetParam(); }
    // The trailing slash makes the address a base to which chunk numbers are appended, giving
    // "/pkg/r3/0". Without it the address is the package itself.
    std::string packagePath() const { return chunked() ? "/pkg/r3/" : "/pkg/r3"; }
    // The package is a few dozen bytes of files and fits in chunk 0, so either form of delivery
    // costs exactly one request.
    std::vector<std::string> packageFetches() const { return {chunked() ? "/pkg/r3/0" : "/pkg/r3"}; }

    void publishVersion11() {
        // Both deliveries are built from this one list, so the tests can expect the same folder
        // whichever way it came. The version in plugin.json matches the 1.1 of the manifest line
        // below.
        const std::vector<PackageFile> files = {
            {"plugin.json", "{\"version\": \"1.1\"}\n"},
            {"Vesk Module.so", "new binary"},
            {"Presets/Factory.preset", "factory"},
        };
        PublishedPackage package = chunked() ? publishChunkedPackage(packagePath(), buildPackage(files))
                                             : publishPackage(packagePath(), files);
        publishManifest({pluginLine(knownPlugins[kInstallRow].id, "1.1", folderOf(kInstallRow), package)});
    }
};

TEST_P(DeliveryTest, UpdateReplacesTheFolderAndKeepsTheOldPresets) {
    layOldVersion(kInstallRow);
    // A preset linking to nothing holds no data: it never blocks the update.
    ASSERT_EQ(symlink("/nonexistent/vesk-preset",
                      (pluginFolder(folderOf(kInstallRow)) + "/Presets/Bank A/Lost.preset").c_str()),
              0);
    acceptOnDrive();
    startServer();
    publishVersion11();
    openHub();
    ASSERT_TRUE(selectAndWait(kInstallRow));
    ASSERT_TRUE(waitText(kStatus, "Update 1.0 > 1.1"));
    // Requests made while the hub opened are dropped here, so that the list compared below holds
    // what the install itself asked for.
    server->clearRequests();

    // The backup folder is dated at some moment during the install that the test cannot know. The
    // two clock readings bracket that moment, and findPresetsBackup gets both as its range.
    const std::time_t before = std::time(nullptr);
    installSelectedRow(kInstallRow);
    const std::time_t after = std::time(nullptr);
    EXPECT_TRUE(waitInfo(name(kInstallRow) + " installed."));
    EXPECT_EQ(text(kRestart), "RESTART YOUR MPC NOW");
    EXPECT_EQ(text(kStatus), "Installed 1.1");
    EXPECT_EQ(text(kFirstState + kInstallRow), "Installed");
    EXPECT_FLOAT_EQ(host.getParameter(kProgress), 1.0f);
    EXPECT_EQ(packageRequests(), packageFetches());
    EXPECT_EQ(lastLogMessage(), "installed " + name(kInstallRow) + " 1.1");

    // Exactly the new version: the file that 1.1 lacks is gone.
    const std::string folder = pluginFolder(folderOf(kInstallRow));
    // The comparison depends on order: the expected names stand in byte order, where capitals come
    // before small letters, hence "Vesk Module.so" before "plugin.json".
    EXPECT_EQ(folderNames(folder), (std::vector<std::string>{"Presets", "Vesk Module.so", "plugin.json"}));
    // The user's presets are not carried over into the new folder. After an update the dated
    // backup is where they are found, which is why the checks below read every one of them there.
    EXPECT_EQ(folderNames(folder + "/Presets"), std::vector<std::string>{"Factory.preset"});
    EXPECT_EQ(readFile(folder + "/Vesk Module.so"), "new binary");
    EXPECT_TRUE(installLeftovers().empty());

    // The user's presets of 1.0 wait in the dated backup at the drive's root.
    const std::string backup = findPresetsBackup(name(kInstallRow), before, after);
    // This has to be fatal: with an empty backup path the reads below would look for "/Warm
    // Pad.preset" at the root of the file system.
    ASSERT_FALSE(backup.empty()) << "no presets backup under " << presetsBackupRoot();
    EXPECT_EQ(folderNames(presetsBackupRoot()).size(), 1u);
    EXPECT_EQ(readFile(backup + "/Warm Pad.preset"), "user pad");
    EXPECT_EQ(readFile(backup + "/Bank A/Lead.preset"), "user lead");
    // readlink writes no terminating zero. The zero-filled array, with one byte held back from the
    // size passed, leaves a terminator for the string comparison. That readlink succeeds at all
    // shows the link was copied as a link and not followed.
    char target[256] = {};
    ASSERT_GT(readlink((backup + "/Bank A/Lost.preset").c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "/nonexistent/vesk-preset");

    // Installing the same version again fetches and swaps it in once more.
    server->clearRequests();
    // With the version unchanged, the folder would look the same whether or not it was swapped.
    // The stray file makes the difference visible: it has to be gone after the second install.
    ASSERT_TRUE(writeFile(folder + "/stray.txt", "not in the package"));
    installSelectedRow(kInstallRow);
    EXPECT_TRUE(waitInfo(name(kInstallRow) + " installed."));
    EXPECT_EQ(packageRequests(), packageFetches());
    EXPECT_EQ(folderNames(folder), (std::vector<std::string>{"Presets", "Vesk Module.so", "plugin.json"}));
    EXPECT_TRUE(installLeftovers().empty());
}

// The backup comes before the swap, so a backup that fails must leave the old folder, the screen
// and the drive as they were. Unlike the dangling link in the test above, this link leads to a
// file that exists but cannot be read, and that does stop the update.
TEST_P(DeliveryTest, PresetsThatCannotBeBackedUpKeepTheOldVersion) {
    layOldVersion(kInstallRow);
    const std::string folder = pluginFolder(folderOf(kInstallRow));
    // A preset whose file cannot be read (a read error at once).
    ASSERT_EQ(symlink("/proc/self/mem", (folder + "/Presets/Lost.preset").c_str()), 0);
    acceptOnDrive();
    startServer();
    publishVersion11();
    openHub();
    ASSERT_TRUE(selectAndWait(kInstallRow));
    ASSERT_TRUE(waitText(kStatus, "Update 1.0 > 1.1"));

    installSelectedRow(kInstallRow);
    EXPECT_TRUE(waitInfo(name(kInstallRow) + ": cannot back up presets. Old version kept."));
    EXPECT_EQ(lastLogMessage(), "install " + name(kInstallRow) + ": cannot back up presets");
    const std::vector<std::string> messages = logMessages();
    // The sizes are unsigned, so with fewer than three messages the index size() - 3 would wrap to
    // a huge number. The last three lines are expected in this order: the failed copy, the removal
    // of the partial copy, the refused install.
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages[messages.size() - 3], "presets backup: cannot copy " + folder + "/Presets/Lost.preset");
    // What was copied before the failure is removed again.
    EXPECT_EQ(
        messages[messages.size() - 2].rfind("presets backup: partial copy removed " + presetsBackupRoot() + "/", 0), 0u)
        << messages[messages.size() - 2];
    // Not just the dated folder but the backup root itself is gone, as this was the first backup
    // on the drive.
    EXPECT_FALSE(fileExists(presetsBackupRoot()));
    EXPECT_EQ(text(kRestart), "");
    EXPECT_EQ(text(kStatus), "Update 1.0 > 1.1");
    // These are the names layOldVersion created. "Vesk Module.so", which just the new version
    // brings, must not be among them.
    EXPECT_EQ(folderNames(folder), (std::vector<std::string>{"Presets", "old-only.txt", "plugin.json"}));
    EXPECT_EQ(readFile(folder + "/plugin.json"), "{\"version\": \"1.0\"}\n");
    EXPECT_EQ(readFile(folder + "/Presets/Warm Pad.preset"), "user pad");
    EXPECT_TRUE(fileExists(folder + "/Presets/Lost.preset"));
    EXPECT_TRUE(installLeftovers().empty());
}

// Bool() gives false and then true, so every DeliveryTest runs in one piece first and in chunks
// second.
INSTANTIATE_TEST_SUITE_P(OnePieceAndChunked, DeliveryTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             // The returned text becomes part of the test's name, where googletest
                             // takes letters, digits and underscores but no spaces or hyphens.
                             return param.param ? std::string("Chunked") : std::string("OnePiece");
                         });

// The two sizes sit on either side of a whole megabyte. Whole division plus one gives the
// announced figures: 1048575 / 1048576 is 0, shown as 1 MB, and 1048576 / 1048576 is 1, shown as 2
// MB. Rounding up would show 1 MB for both.
TEST_F(InstallTest, AnnouncesTheSizeInWholeMegabytesAndFetchesFromTheOrigin) {
    acceptOnDrive();
    startServer();
    // One package by a path, the other by a full address on the catalogue server.
    PublishedPackage under = publishBytes("/pkg/under", packageOfSize(1048575, "1.0"));
    PublishedPackage exact = publishBytes("/pkg/exact", packageOfSize(1048576, "1.0"));
    exact.url = server->url("/pkg/exact");
    publishManifest({pluginLine(knownPlugins[4].id, "1.0", folderOf(4), under),
                     pluginLine(knownPlugins[5].id, "1.0", folderOf(5), exact)});
    // Each package is held back until its announcement has been seen.
    const std::string hold = work.file("hold-package");
    ServerAnswer held;
    held.holdFile = hold;
    server->setAnswer("/pkg/*", held);
    openHub();
    ASSERT_TRUE(waitText(kAccepted, "Licence agreement accepted"));
    ASSERT_TRUE(waitStartUpCheck());

    const struct {
        int row;
        std::string announced;
    } cases[] = {
        {4, "Downloading " + name(4) + " (1 MB)..."},
        {5, "Downloading " + name(5) + " (2 MB)..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.announced);
        ASSERT_TRUE(selectAndWait(c.row));
        // The hold file must exist before the press, or the package could arrive and the
        // announcement be replaced before it is seen. It is written anew in each round because the
        // round before removed it.
        ASSERT_TRUE(writeFile(hold, ""));
        // The mark is taken before the press, so that the button reset awaited below belongs to
        // this press and not to an earlier one.
        std::size_t mark = host.automationCount();
        press(kAction);
        EXPECT_TRUE(waitInfo(c.announced));
        // Removing the file lets the server answer. This has to come before the wait for the
        // buttons, which do not reset while the install is still held back. The check above is
        // non-fatal, so the file is removed even when the announcement was missed.
        ASSERT_EQ(std::remove(hold.c_str()), 0);
        ASSERT_TRUE(waitButtonsReset(mark));
        EXPECT_TRUE(waitInfo(name(c.row) + " installed."));
        EXPECT_EQ(readFile(pluginFolder(folderOf(c.row)) + "/plugin.json"), "{\"version\": \"1.0\"}\n");
    }
    EXPECT_EQ(packageRequests(), (std::vector<std::string>{"/pkg/under", "/pkg/exact"}));
}

TEST_F(InstallTest, RefusesDownloadsOutsideTheCatalogueServer) {
    acceptOnDrive();
    startServer();
    PublishedPackage good = publishPackage("/pkg/good", {{"plugin.json", "{\"version\": \"1.0\"}\n"}});
    const std::string origin = server->origin();
    const std::string outside[] = {
        "https://elsewhere.invalid/pkg/good",
        origin + ".evil/pkg/good",
        origin + "pkg/good",
        origin + ".evil/pkg/good/",  // chunked
        "pkg/good",
    };
    std::vector<std::vector<std::string>> lines;
    for (int i = 0; i < 5; ++i) {
        // Size and fingerprint stay those of a package that is really published, so the address is
        // the one thing the hub can object to.
        PublishedPackage package = good;
        package.url = outside[i];
        lines.push_back(pluginLine(knownPlugins[10 + i].id, "1.0", folderOf(10 + i), package));
    }
    publishManifest(lines);
    openHub();
    ASSERT_TRUE(waitText(kAccepted, "Licence agreement accepted"));
    ASSERT_TRUE(waitStartUpCheck());
    server->clearRequests();

    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(outside[i]);
        installSelectedRow(10 + i);
        EXPECT_TRUE(waitInfo("Refused: download outside " + origin.substr(std::string("https://").size())));
        EXPECT_FALSE(fileExists(pluginFolder(folderOf(10 + i))));
    }
    EXPECT_TRUE(packageRequests().empty());
    EXPECT_TRUE(installLeftovers().empty());
}

TEST_F(InstallTest, EntriesThatCannotBeInstalledFetchNothing) {
    acceptOnDrive();
    startServer();
    PublishedPackage good = publishPackage("/pkg/good", {{"plugin.json", "{\"version\": \"1.0\"}\n"}});
    // A "-" as the address marks an entry that has no package yet. The hub answers it as it
    // answers a row missing from the catalogue.
    PublishedPackage unpublished = good;
    unpublished.url = "-";
    // A fingerprint one character short could never match a download, so the entry counts as not
    // available and nothing is fetched.
    PublishedPackage shortPrint = good;
    shortPrint.fingerprint.pop_back();
    // Rows 18 and 19 name the hub's own folder: by its name, and by another
    // name that leads to it (as case and trailing dots do on FAT drives).
    const std::string hubName = lastComponentOf(hubFolder);
    // The link gives the hub's folder a second name on a file system that tells capitals from
    // small letters. Comparing names would not find it out; the hub has to see that both lead to
    // the same folder. The link's target is relative and resolves inside the plug-ins folder.
    const std::string alias = "Studio Vesk - VST - Hub Alias";
    ASSERT_EQ(symlink(hubName.c_str(), pluginFolder(alias).c_str()), 0);
    // Read before the hub opens and compared at the end, to show that neither row 18 nor row 19
    // wrote into the hub's own folder.
    const std::string hubRecord = readFile(hubFolder + "/plugin.json");
    // (Newer than the hub's own version, which the hub's folder shows.)
    publishManifest({pluginLine(knownPlugins[18].id, "9.0", hubName, good),
                     pluginLine(knownPlugins[19].id, "9.0", alias, good),
                     pluginLine(knownPlugins[20].id, "1.0", folderOf(20), unpublished),
                     pluginLine(knownPlugins[21].id, "1.0", folderOf(21), shortPrint),
                     pluginLine(knownPlugins[22].id, "1.0", "-", good),
                     pluginLine(knownPlugins[23].id, "1.0", "Studio Vesk - VST - ../Elsewhere", good)});
    openHub();
    ASSERT_TRUE(waitText(kAccepted, "Licence agreement accepted"));
    ASSERT_TRUE(waitStartUpCheck());
    server->clearRequests();

    const struct {
        int row;
        std::string info;
    } cases[] = {
        {18, "Bad folder name for " + name(18)},   {19, "Bad folder name for " + name(19)},
        {20, name(20) + " is not available yet."}, {21, name(21) + " is not available yet."},
        {22, "Bad folder name for " + name(22)},   {23, "Bad folder name for " + name(23)},
        {24, name(24) + " is not available yet."},  // not in the catalogue at all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.info);
        installSelectedRow(c.row);
        EXPECT_TRUE(waitInfo(c.info));
        EXPECT_EQ(text(kRestart), "");
    }
    EXPECT_TRUE(packageRequests().empty());
    // The link and the hub's folder are all there was at the start, so no refused row left a
    // folder, a download or a staging behind.
    EXPECT_EQ(folderNames(pluginsFolder), (std::vector<std::string>{alias, "Studio Vesk - VST - Vesk Hub"}));
    EXPECT_EQ(readFile(hubFolder + "/plugin.json"), hubRecord);
    // On the screen rows 18 and 19 read just like rows 22 and 23, whose folder names are
    // malformed. The log is where the hub's own folder is given as the reason.
    const std::string log = logText();
    for (int row : {18, 19})
        EXPECT_NE(log.find("install " + name(row) + ": the folder is the hub's own"), std::string::npos) << log;
}

TEST_F(InstallTest, AFaultyAnswerKeepsTheOldVersion) {
    acceptOnDrive();
    startServer();
    std::vector<std::vector<std::string>> lines;
    // The two long answers fall on different sides of the download's size limit. One byte too many
    // still ends with status 200 and is refused for its length, while 1025 too many breaks the
    // transfer off, which leaves status 0 and an error text.
    const struct {
        int row;
        ServerAnswer answer;
        std::string failure;  // after "Download of <name> failed: "
        std::string log;      // after "download <name>: "
    } cases[] = {
        {15,
         [] {
             ServerAnswer a;
             a.shorten = 1;
             return a;
         }(),
         "HTTP 200", "200 "},
        {16,
         [] {
             ServerAnswer a;
             a.extend = 1;
             return a;
         }(),
         "HTTP 200", "200 "},
        {17, ServerAnswer::withStatus(404), "HTTP 404", "404 "},
        {18,
         [] {
             ServerAnswer a;
             a.extend = 1025;
             return a;
         }(),
         "file too big", "0 file too big"},
    };
    for (const auto& c : cases) {
        const std::string path = "/pkg/r" + std::to_string(c.row);
        PublishedPackage package = publishPackage(path, {{"plugin.json", "{\"version\": \"2.0\"}\n"}});
        lines.push_back(pluginLine(knownPlugins[c.row].id, "2.0", folderOf(c.row), package));
        server->setAnswer(path, c.answer);
        // The drive holds 1.0 and the package 2.0, so plugin.json alone tells afterwards whether a
        // faulty download was swapped in. The folders are laid before the hub opens.
        installOnDrive(folderOf(c.row), "1.0");
    }
    publishManifest(lines);
    openHub();
    ASSERT_TRUE(waitText(kAccepted, "Licence agreement accepted"));
    ASSERT_TRUE(waitStartUpCheck());

    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure);
        installSelectedRow(c.row);
        EXPECT_TRUE(waitInfo("Download of " + name(c.row) + " failed: " + c.failure));
        // The log line holds the status, a space and the transfer's error text. "200 " therefore
        // ends in a space when the transfer itself reported no error.
        EXPECT_EQ(lastLogMessage(), "download " + name(c.row) + ": " + c.log);
        EXPECT_EQ(readFile(pluginFolder(folderOf(c.row)) + "/plugin.json"), "{\"version\": \"1.0\"}\n");
        // The rows run one after another in the same hub, and none of them succeeds, so the
        // restart request has to stay empty throughout.
        EXPECT_EQ(text(kRestart), "");
    }
    EXPECT_TRUE(installLeftovers().empty());
}

}  // namespace
}  // namespace vesk::test
