// "Update hub": the hub's own release from the catalogue, installed into the
// folder the running hub was loaded from.
#include <algorithm>

#include "tests/hub/HubFixture.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestSigningKey.h"
#include "tests/support/TreeSnapshot.h"

namespace vesk::test {
namespace {

class UpdateHubTest : public HubTest {};

TEST_F(UpdateHubTest, NothingToDoWithoutANewerRelease) {
    acceptOnDrive();
    startServer();
    PublishedPackage release = publishPackage("/pkg/hub", {{"plugin.json", "{\"version\": \"9.9.9\"}\n"}});
    const std::string hubFolderName = "Studio Vesk - VST - Vesk Hub";
    const struct {
        const char* what;
        std::vector<std::vector<std::string>> lines;
    } cases[] = {
        {"same version", {hubLine("1.2.2", hubFolderName, release)}},
        {"older version", {hubLine("1.2.1", hubFolderName, release)}},
        {"same version, longer text", {hubLine("1.2.2.0", hubFolderName, release)}},
        {"no hub line", {}},
    };
    openHub();
    ASSERT_TRUE(waitText(kAccepted, "Licence agreement accepted"));
    ASSERT_TRUE(waitStartUpCheck());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        publishManifest(c.lines);
        pressAndWait(kCheck);
        server->clearRequests();
        pressAndWait(kUpdateHub);
        EXPECT_TRUE(waitInfo("Vesk Hub is up to date"));
        EXPECT_EQ(text(kHub), "Vesk Hub 1.2.2");
        EXPECT_EQ(text(kRestart), "");
        EXPECT_TRUE(packageRequests().empty());
    }
    EXPECT_EQ(readFile(hubFolder + "/plugin.json"), "{\"name\": \"Vesk Hub\", \"version\": \"1.2.2\"}\n");
}

TEST_F(UpdateHubTest, ANewerReleaseGoesIntoTheHubsOwnFolder) {
    acceptOnDrive();
    startServer();
    PublishedPackage release = publishPackage("/pkg/hub-1.3.0", hubReleaseFiles());
    // The catalogue names another folder; the running hub's folder is the one replaced.
    const std::string otherFolder = "Studio Vesk - VST - Vesk Hub Beta";
    publishManifest({hubLine("1.3.0", otherFolder, release)});
    openHub();
    ASSERT_TRUE(waitText(kHub, "Update 1.3.0 available"));
    ASSERT_TRUE(waitText(kAccepted, "Licence agreement accepted"));
    server->clearRequests();

    pressAndWait(kUpdateHub);
    EXPECT_EQ(text(kHub), "Updated: restart the MPC");
    EXPECT_EQ(text(kRestart), "RESTART YOUR MPC NOW");
    EXPECT_TRUE(waitInfo("Installing Vesk Hub..."));
    EXPECT_EQ(packageRequests(), std::vector<std::string>{"/pkg/hub-1.3.0"});
    EXPECT_EQ(readFile(hubFolder + "/plugin.json"), "{\"version\": \"1.3.0\"}\n");
    EXPECT_TRUE(readFile(hubFolder + "/vesk_hub.so") == hubReleaseLibrary());
    EXPECT_EQ(folderNames(hubFolder),
              (std::vector<std::string>{"hub_log.txt", "licence-accepted.txt", "plugin.json", "vesk_hub.so"}));
    EXPECT_FALSE(fileExists(pluginFolder(otherFolder)));
    EXPECT_TRUE(installLeftovers().empty());
    // What the hub wrote in its folder stayed where it was.
    EXPECT_EQ(readFile(hubFolder + "/licence-accepted.txt"), "accepted earlier\n");
    EXPECT_EQ(logMessages(), (std::vector<std::string>{catalogueTaken("2026-12-01"), "installed Vesk Hub 1.3.0"}));
}

// A release that carries the hub's own records or log: the drive's copies
// always win, whatever the spelling of the release's names (FAT drives fold
// case), and the log says what was left out.
TEST_F(UpdateHubTest, TheDrivesRecordsWinOverAReleasesCopies) {
    acceptOnDrive();
    const std::string trust =
        "serial\t500\t" + processSigningKey().publicKeyHex() + "\nretired\t" + std::string(64, 'a') + "\n";
    ASSERT_TRUE(writeFile(hubFolder + "/catalogue-trust.txt", trust));
    ASSERT_TRUE(writeFile(hubFolder + "/hub_log.txt.1", "older log\n"));
    startServer();
    std::vector<PackageFile> files = hubReleaseFiles();
    const std::vector<PackageFile> carried = {{"catalogue-trust.txt", "serial\t1\n"},
                                              {"Licence-Accepted.TXT", "accepted by the maker\n"},
                                              {"hub_log.txt", "the maker's log\n"},
                                              {"HUB_LOG.txt.1", "the maker's older log\n"}};
    files.insert(files.end(), carried.begin(), carried.end());
    publishManifest(
        {{"serial", "500"}, hubLine("1.3.0", "Studio Vesk - VST - Vesk Hub", publishPackage("/pkg/hub", files))});
    openHub();
    ASSERT_TRUE(waitText(kHub, "Update 1.3.0 available"));
    ASSERT_TRUE(waitText(kAccepted, "Licence agreement accepted"));
    pressAndWait(kUpdateHub);
    EXPECT_EQ(text(kHub), "Updated: restart the MPC");
    EXPECT_EQ(readFile(hubFolder + "/plugin.json"), "{\"version\": \"1.3.0\"}\n");
    EXPECT_EQ(readFile(hubFolder + "/catalogue-trust.txt"), trust);
    EXPECT_EQ(readFile(hubFolder + "/licence-accepted.txt"), "accepted earlier\n");
    EXPECT_EQ(readFile(hubFolder + "/hub_log.txt.1"), "older log\n");
    EXPECT_EQ(folderNames(hubFolder), (std::vector<std::string>{"catalogue-trust.txt", "hub_log.txt", "hub_log.txt.1",
                                                                "licence-accepted.txt", "plugin.json", "vesk_hub.so"}));
    const std::vector<std::string> messages = logMessages();
    for (const PackageFile& file : carried)
        EXPECT_NE(std::find(messages.begin(), messages.end(),
                            "Vesk Hub release: left out " + file.path + ", the drive's own is kept"),
                  messages.end())
            << file.path;
    EXPECT_EQ(messages.back(), "installed Vesk Hub 1.3.0");
    EXPECT_EQ(logText().find("the maker's log"), std::string::npos);
}

// Once the new hub is in place the running one is still the old version: the
// hub line, "Update Hub" and "restart" must say so until the MPC restarts.
TEST_F(UpdateHubTest, AnInstalledUpdateWaitsForTheRestart) {
    acceptOnDrive();
    startServer();
    const PublishedPackage release = publishPackage("/pkg/hub-1.3.0", hubReleaseFiles());
    const PublishedPackage broken = publishPackage("/pkg/r0", {{"plugin.json", "{\"version\": \"1.0\"}\n"}});
    server->setAnswer("/pkg/r0", ServerAnswer::withStatus(404));
    publishManifest({hubLine("1.3.0", "Studio Vesk - VST - Vesk Hub", release),
                     pluginLine(knownPlugins[0].id, "1.0", folderOf(0), broken)});
    openHub();
    ASSERT_TRUE(waitText(kHub, "Update 1.3.0 available"));
    ASSERT_TRUE(waitText(kAccepted, "Licence agreement accepted"));
    pressAndWait(kUpdateHub);
    ASSERT_EQ(text(kHub), "Updated: restart the MPC");
    ASSERT_EQ(text(kRestart), "RESTART YOUR MPC NOW");

    // A refresh after a check keeps the line.
    pressAndWait(kCheck);
    EXPECT_TRUE(waitInfo("Checked: everything up to date"));
    EXPECT_EQ(text(kHub), "Updated: restart the MPC");

    // Update Hub fetches nothing and says why.
    server->clearRequests();
    pressAndWait(kUpdateHub);
    EXPECT_TRUE(waitInfo("Updated: restart the MPC"));
    EXPECT_TRUE(server->requests().empty());
    EXPECT_EQ(readFile(hubFolder + "/plugin.json"), "{\"version\": \"1.3.0\"}\n");

    // An update-all whose installs all fail leaves the restart line.
    pressAndWait(kUpdateAll);
    EXPECT_TRUE(waitInfo("0 installed, 1 failed. Touch INSTALL MY PLUGINS to retry."));
    EXPECT_EQ(text(kRestart), "RESTART YOUR MPC NOW");
    EXPECT_EQ(text(kHub), "Updated: restart the MPC");
    const std::vector<std::string> messages = logMessages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "installed Vesk Hub 1.3.0"), 1);
}

// "update hub" and "update all" in one pass: the hub's update takes the pass
// and "update all" the next; neither press is lost, whatever the pass holds.
TEST_F(UpdateHubTest, UpdateHubAndUpdateAllTogetherBothRunHubFirst) {
    acceptOnDrive();
    startServer();
    const PublishedPackage release = publishPackage("/pkg/hub-1.3.0", hubReleaseFiles());
    const PublishedPackage plugin = publishPackage("/pkg/p4", {{"plugin.json", "{\"version\": \"1.0\"}\n"}});
    publishManifest({hubLine("1.3.0", "Studio Vesk - VST - Vesk Hub", release),
                     pluginLine(knownPlugins[4].id, "1.0", folderOf(4), plugin)});
    openHub();
    ASSERT_TRUE(waitText(kHub, "Update 1.3.0 available"));
    ASSERT_TRUE(waitText(kAccepted, "Licence agreement accepted"));
    ASSERT_TRUE(waitStartUpCheck());
    server->clearRequests();

    const std::size_t mark = host.automationCount();
    pressTogether({kUpdateAll, kUpdateHub});
    ASSERT_TRUE(waitButtonsReset(mark));
    // "update all" follows in the next pass.
    ASSERT_TRUE(waitInfo("1 plugin(s) installed."));
    EXPECT_EQ(packageRequests(), (std::vector<std::string>{"/pkg/hub-1.3.0", "/pkg/p4"}));
    EXPECT_EQ(logMessages(), (std::vector<std::string>{catalogueTaken("2026-12-01"), "installed Vesk Hub 1.3.0",
                                                       "installed " + name(4) + " 1.0"}));
    EXPECT_EQ(readFile(hubFolder + "/plugin.json"), "{\"version\": \"1.3.0\"}\n");
    EXPECT_EQ(readFile(pluginFolder(folderOf(4)) + "/plugin.json"), "{\"version\": \"1.0\"}\n");
    EXPECT_EQ(text(kHub), "Updated: restart the MPC");
    EXPECT_EQ(text(kRestart), "RESTART YOUR MPC NOW");
}

// The hub's folder already holds a newer version (an earlier instance of this
// session updated it, or an update was cut short after its swap and left the
// old version beside it): this hub starts knowing that a restart is due, and
// Update Hub only clears what the cut-short update left.
TEST_F(UpdateHubTest, ANewerVersionInTheHubFolderWaitsForTheRestart) {
    acceptOnDrive();
    ASSERT_TRUE(writeFile(hubFolder + "/plugin.json", "{\"version\": \"1.3.0\"}\n"));
    ASSERT_TRUE(makeFolders(hubFolder + ".old/resources"));
    ASSERT_TRUE(writeFile(hubFolder + ".old/resources/old.dat", "old"));
    startServer();
    const PublishedPackage release = publishPackage("/pkg/hub-1.3.0", {{"plugin.json", "{\"version\": \"1.3.0\"}\n"}});
    publishManifest({hubLine("1.3.0", "Studio Vesk - VST - Vesk Hub", release)});
    openHub();
    ASSERT_TRUE(waitInfo("Connected to " + server->origin().substr(8)));  // the start-up check has ended
    EXPECT_EQ(text(kHub), "Updated: restart the MPC");
    EXPECT_EQ(text(kRestart), "RESTART YOUR MPC NOW");
    server->clearRequests();
    pressAndWait(kUpdateHub);
    EXPECT_TRUE(waitInfo("Updated: restart the MPC"));
    EXPECT_TRUE(server->requests().empty());
    EXPECT_EQ(readFile(hubFolder + "/plugin.json"), "{\"version\": \"1.3.0\"}\n");
    EXPECT_TRUE(installLeftovers().empty());
}

// A newer hub release without a package for this build is not offered.
TEST_F(UpdateHubTest, AReleaseWithoutAPackageIsNotOffered) {
    acceptOnDrive();
    startServer();
    PublishedPackage release = publishPackage("/pkg/hub-1.3.0", {{"plugin.json", "{\"version\": \"1.3.0\"}\n"}});
    release.url = "-";
    publishManifest({hubLine("1.3.0", "Studio Vesk - VST - Vesk Hub", release)});
    openHub();
    ASSERT_TRUE(waitInfo("Connected to " + server->origin().substr(8)));
    EXPECT_EQ(text(kHub), "Vesk Hub 1.2.2");
    server->clearRequests();
    pressAndWait(kUpdateHub);
    EXPECT_TRUE(waitInfo("Vesk Hub is not available yet."));
    EXPECT_TRUE(packageRequests().empty());
    EXPECT_EQ(text(kHub), "Vesk Hub 1.2.2");
    EXPECT_EQ(text(kRestart), "");
}

// A hub library with its header changed: another machine, or (on 32-bit ARM)
// the other float ABI.
std::string patchedLibrary(std::string bytes, bool otherFloatAbi) {
    if (bytes.size() < 64) return bytes;
    const bool is64 = bytes[4] == 2;
    if (otherFloatAbi) {
        bytes[is64 ? 49 : 37] = static_cast<char>(bytes[is64 ? 49 : 37] ^ 0x06);  // EF_ARM_ABI_FLOAT_SOFT/HARD
        return bytes;
    }
    const unsigned machine = static_cast<unsigned char>(bytes[18]) | static_cast<unsigned>(bytes[19]) << 8;
    const unsigned other = machine == 183 ? 62 : 183;  // aarch64 or x86_64
    bytes[18] = static_cast<char>(other & 0xff);
    bytes[19] = static_cast<char>(other >> 8);
    return bytes;
}

// A hub library with one text of its dynamic section spelt otherwise (of
// the same length): the first occurrence, or every one.
std::string respelled(std::string bytes, const std::string& from, const std::string& to, bool every) {
    for (std::size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size())) {
        bytes.replace(at, from.size(), to);
        if (!every) break;
    }
    return bytes;
}

bool isArm32(const std::string& library) {
    const std::string bytes = readFile(library);
    return bytes.size() >= 20 && bytes[4] == 1 && static_cast<unsigned char>(bytes[18]) == 40 && bytes[19] == 0;
}

// A hub release that cannot take the running hub's place is refused before
// the swap: the hub's folder stays as it was, the log says what is wrong, and
// the same release is not offered again; another release is.
TEST_F(UpdateHubTest, AReleaseThatCannotRunInPlaceOfThisHubIsRefused) {
    acceptOnDrive();
    startServer();
    const std::string good = hubReleaseLibrary();
    const std::string debugFile = readFile(std::string(VESK_HUB_RELEASE_GOOD) + ".debug");
    ASSERT_FALSE(good.empty());
    ASSERT_FALSE(debugFile.empty());
    const std::string json130 = "{\"version\": \"1.3.0\"}\n";
    struct Case {
        std::string what;
        std::string offered;
        std::vector<PackageFile> files;
        std::string reason;
    };
    std::vector<Case> cases = {
        {"only the debug file",
         "1.3.0",
         {{"plugin.json", json130}, {"vesk_hub.so.debug", debugFile}},
         "vesk_hub.so is not there"},
        {"the debug file named as the library",
         "1.3.0",
         {{"plugin.json", json130}, {"vesk_hub.so", debugFile}},
         "vesk_hub.so: its code is not in the file (a debug file?)"},
        {"another processor",
         "1.3.0",
         {{"plugin.json", json130}, {"vesk_hub.so", patchedLibrary(good, false)}},
         "vesk_hub.so is for "},
        {"another origin", "1.3.0", hubReleaseFiles("1.3.0", VESK_HUB_RELEASE_OTHER_ORIGIN),
         "vesk_hub.so is for another catalogue (https://elsewhere.invalid)"},
        {"another key", "1.3.0", hubReleaseFiles("1.3.0", VESK_HUB_RELEASE_OTHER_KEY),
         "vesk_hub.so lacks the catalogue's key"},
        // The key the running hub was built with too, but not the one that
        // verified the catalogue.
        {"another key the running hub shares",
         "1.3.0",
         {{"plugin.json", json130}, {"vesk_hub.so", readFile(VESK_HUB_RELEASE_GOOD)}},
         "vesk_hub.so lacks the catalogue's key"},
        {"a release build", "1.3.0", hubReleaseFiles("1.3.0", VESK_HUB_RELEASE_RELEASE_BUILD),
         "vesk_hub.so is a release build, this hub a testing build"},
        {"a library of another version", "1.4.0", hubReleaseFiles("1.4.0"), "vesk_hub.so is version 1.3.0, not 1.4.0"},
        {"plugin.json names another version", "1.3.0", hubReleaseFiles("1.3.1"),
         "plugin.json names version 1.3.1, not 1.3.0"},
        {"no plugin.json", "1.3.0", {{"vesk_hub.so", good}}, "no plugin.json with a version"},
        {"not a library",
         "1.3.0",
         {{"plugin.json", json130}, {"vesk_hub.so", "hub 1.3.0"}},
         "vesk_hub.so: not an ELF file"},
    };
    // Releases that this hub would take but the MPC's loader would not load
    // on its next start: no entry point, a library the device lacks, a C
    // library newer than the device's.
    const std::string noEntry =
        respelled(good, std::string("\0VSTPluginMain\0", 15), std::string("\0VSTPluginMail\0", 15), true);
    const std::string otherLibrary =
        respelled(good, std::string("\0libc.so.6\0", 11), std::string("\0libc.so.9\0", 11), false);
    const std::string newerCLibrary = respelled(good, "GLIBC_2.", "GLIBC_9.", false);
    for (const std::string* changed : {&noEntry, &otherLibrary, &newerCLibrary}) ASSERT_NE(*changed, good);
    cases.push_back({"no VSTPluginMain",
                     "1.3.0",
                     {{"plugin.json", json130}, {"vesk_hub.so", noEntry}},
                     "vesk_hub.so does not export VSTPluginMain"});
    cases.push_back({"a library the MPC lacks",
                     "1.3.0",
                     {{"plugin.json", json130}, {"vesk_hub.so", otherLibrary}},
                     "vesk_hub.so needs libc.so.9, which is not part of the C library"});
    cases.push_back({"a newer C library",
                     "1.3.0",
                     {{"plugin.json", json130}, {"vesk_hub.so", newerCLibrary}},
                     "vesk_hub.so needs GLIBC_9."});
    if (isArm32(VESK_HUB_RELEASE_GOOD))
        cases.push_back({"the other float ABI",
                         "1.3.0",
                         {{"plugin.json", json130}, {"vesk_hub.so", patchedLibrary(good, true)}},
                         "vesk_hub.so is for arm32"});
    openHub();
    ASSERT_TRUE(waitText(kAccepted, "Licence agreement accepted"));
    ASSERT_TRUE(waitStartUpCheck());
    const auto hubFolderNow = [this] {
        TreeSnapshot tree = snapshotTree(hubFolder);
        tree.erase("hub_log.txt");
        return tree;
    };
    const TreeSnapshot before = hubFolderNow();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string url = "/pkg/hub-" + std::to_string(++n);
        publishManifest({hubLine(c.offered, "Studio Vesk - VST - Vesk Hub", publishPackage(url, c.files))});
        pressAndWait(kCheck);
        ASSERT_EQ(text(kHub), "Update " + c.offered + " available");  // another release is offered again
        server->clearRequests();
        pressAndWait(kUpdateHub);
        const std::string refused = "Vesk Hub " + c.offered + " is not for this MPC. Nothing changed.";
        EXPECT_TRUE(waitInfo(refused)) << infoMessage();
        EXPECT_EQ(packageRequests(), std::vector<std::string>{url});
        const std::vector<std::string> messages = logMessages();
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.back().rfind("install Vesk Hub: not for this MPC: " + c.reason, 0), 0u) << messages.back();
        EXPECT_TRUE(hubFolderNow() == before);
        EXPECT_TRUE(installLeftovers().empty());
        EXPECT_EQ(text(kHub), "Vesk Hub 1.2.2");
        EXPECT_EQ(text(kRestart), "");
        // The same release is not offered again, after a check as well, and
        // is not fetched again.
        pressAndWait(kCheck);
        EXPECT_EQ(text(kHub), "Vesk Hub 1.2.2");
        server->clearRequests();
        pressAndWait(kUpdateHub);
        EXPECT_TRUE(waitInfo(refused)) << infoMessage();
        EXPECT_TRUE(packageRequests().empty());
    }

    // A release built for this hub still goes in.
    publishManifest(
        {hubLine("1.3.0", "Studio Vesk - VST - Vesk Hub", publishPackage("/pkg/hub-good", hubReleaseFiles()))});
    pressAndWait(kCheck);
    ASSERT_EQ(text(kHub), "Update 1.3.0 available");
    pressAndWait(kUpdateHub);
    EXPECT_EQ(text(kHub), "Updated: restart the MPC");
    EXPECT_TRUE(readFile(hubFolder + "/vesk_hub.so") == good);
    EXPECT_EQ(logMessages().back(), "installed Vesk Hub 1.3.0");
}

}  // namespace
}  // namespace vesk::test
