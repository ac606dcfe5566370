// What the hub keeps from the catalogues it verified: the keys the maker
// retired and the highest serial of each key, in its trust record. A retired key's
// catalogue and an older catalogue are refused with their own messages and
// log lines, the held catalogue stays; a drive that refuses the record
// leaves the check working.
#include <sys/stat.h>

#include "hub/InfoSplit.h"
#include "tests/hub/HubFixture.h"
#include "tests/support/ScopedMount.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestSigningKey.h"
#include "tests/support/TreeSnapshot.h"

namespace vesk::test {
namespace {

// The key the maker moves to; the tests' usual key is the old one.
const TestSigningKey& newKey() {
    static const TestSigningKey key;
    return key;
}
const TestSigningKey& oldKey() { return processSigningKey(); }
std::string prefix(const TestSigningKey& key) { return key.publicKeyHex().substr(0, 8); }

// A message as "info" and "info2" show it: longer ones are cut on the second line.
std::string shown(const std::string& message) {
    const std::pair<std::string, std::string> lines = splitInfoText(message);
    return lines.second.empty() ? lines.first : lines.first + " " + lines.second;
}

class CatalogueTrustTest : public HubTest {
protected:
    // The server, and the keys the hub trusts (after the server, which sets
    // the tests' usual key): by default, oldest first, the old key and its successor.
    void startServerTrusting(const std::string& keys = oldKey().publicKeyHex() + ";" + newKey().publicKeyHex()) {
        startServer();
        setenv("VESK_TEST_MANIFEST_PUBLIC_KEY", keys.c_str(), 1);
    }

    std::string host_() const { return server->origin().substr(8); }
    std::string record() { return readFile(hubFolder + "/catalogue-trust.txt"); }

    // Serves a catalogue of these lines (after date and site) signed by each
    // key in order, the last key's line last.
    void serve(const std::string& date, const std::vector<std::vector<std::string>>& lines,
               const std::vector<const TestSigningKey*>& signers) {
        std::vector<std::vector<std::string>> all = {{"date", date}, {"site", server->origin()}};
        all.insert(all.end(), lines.begin(), lines.end());
        std::string text = manifestBody(all);
        for (const TestSigningKey* signer : signers) text = signer->signManifest(text);
        ASSERT_TRUE(makeFolders(catalogueRoot.path() + "/api/hub"));
        ASSERT_TRUE(replaceFile(catalogueRoot.path() + "/api/hub/manifest", text));
    }
    void check() {
        std::size_t mark = host.automationCount();
        press(kCheck);
        ASSERT_TRUE(waitButtonsReset(mark));
    }
    std::vector<std::string> pluginOffer() { return pluginLine(knownPlugins[0].id, "1.0", folderOf(0), package); }

    PublishedPackage package;
};

TEST_F(CatalogueTrustTest, RetiredKeysAndOlderCatalogues) {
    acceptOnDrive();
    startServerTrusting();
    package = publishPackage("/pkg/a.vpk", {{"plugin.json", "{\"version\": \"1.0\"}"}});
    serve("2026-12-01", {{"serial", "100"}, pluginOffer()}, {&newKey(), &oldKey()});
    openHub();
    ASSERT_TRUE(waitInfo("Connected to " + host_()));
    // Both keys verify a line; the last line's key is named.
    EXPECT_EQ(lastLogMessage(), "manifest OK (2026-12-01) key " + prefix(oldKey()));
    const std::string oldSerial = "serial\t100\t" + oldKey().publicKeyHex() + "\n";
    EXPECT_EQ(record(), oldSerial);
    ASSERT_TRUE(waitText(kSummary, "1 to install"));

    struct Step {
        const char* what;
        std::vector<std::vector<std::string>> lines;
        std::vector<const TestSigningKey*> signers;
        std::string info;              // after the check
        std::vector<std::string> log;  // the check's log lines
        std::string record;            // the trust record afterwards
    };
    const std::string retiredTail = "retired\t" + oldKey().publicKeyHex() + "\n";
    const std::string retiredRecord = oldSerial + "serial\t100\t" + newKey().publicKeyHex() + "\n" + retiredTail;
    const std::string newerRecord = oldSerial + "serial\t101\t" + newKey().publicKeyHex() + "\n" + retiredTail;
    const std::string older = shown("List from " + host_() + " is older than the last one. Nothing changed.");
    const std::string retired = shown("List from " + host_() + " signed with a retired key. Nothing changed.");
    const Step steps[] = {
        {"an old key cannot retire its successor",
         {{"serial", "100"}, {"retire", newKey().publicKeyHex()}},
         {&oldKey()},
         "Checked: everything up to date",
         {"manifest OK (2026-12-02) key " + prefix(oldKey())},
         oldSerial},
        {"the new key retires the old one, at an equal serial",
         {{"serial", "100"}, {"retire", oldKey().publicKeyHex()}, {"retire", newKey().publicKeyHex()}},
         {&newKey()},
         "Checked: everything up to date",
         {"manifest: key " + prefix(oldKey()) + " retired", "manifest OK (2026-12-02) key " + prefix(newKey())},
         retiredRecord},
        {"signed by the retired key alone",
         {{"serial", "300"}, pluginOffer()},
         {&oldKey()},
         retired,
         {"manifest: retired key " + prefix(oldKey())},
         retiredRecord},
        {"the retired key last, the new key before it",
         {{"serial", "101"}},
         {&newKey(), &oldKey()},
         "Checked: everything up to date",
         {"manifest OK (2026-12-02) key " + prefix(newKey())},
         newerRecord},
        {"a lower serial",
         {{"serial", "99"}, pluginOffer()},
         {&newKey()},
         older,
         {"manifest: serial 99 older than 101"},
         newerRecord},
        {"no serial once one was seen",
         {pluginOffer()},
         {&newKey()},
         older,
         {"manifest: serial none older than 101"},
         newerRecord},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        serve("2026-12-02", step.lines, step.signers);
        const std::size_t logged = logMessages().size();
        check();
        EXPECT_EQ(infoMessage(), step.info);
        const std::vector<std::string> log = logMessages();
        EXPECT_EQ(std::vector<std::string>(log.begin() + static_cast<long>(logged), log.end()), step.log);
        EXPECT_EQ(record(), step.record);
        if (step.info != "Checked: everything up to date") {
            EXPECT_EQ(text(kCheckInfo), "Check failed: see the message b");
        }
        // None of the catalogues after the first offers the plug-in; a refused one changes nothing shown.
        EXPECT_EQ(text(kSummary), "all installed");
    }
}

TEST_F(CatalogueTrustTest, ARecordFromAnEarlierSessionIsHeld) {
    ASSERT_TRUE(writeFile(hubFolder + "/catalogue-trust.txt",
                          "serial\t500\t" + newKey().publicKeyHex() + "\nretired\t" + oldKey().publicKeyHex() + "\n"));
    acceptOnDrive();
    startServerTrusting();
    package = publishPackage("/pkg/a.vpk", {{"plugin.json", "{\"version\": \"1.0\"}"}});
    serve("2026-12-01", {{"serial", "400"}, pluginOffer()}, {&newKey()});
    openHub();
    ASSERT_TRUE(waitInfo(shown("List from " + host_() + " is older than the last one. Nothing changed.")));
    EXPECT_EQ(lastLogMessage(), "manifest: serial 400 older than 500");
    serve("2026-12-01", {{"serial", "600"}, pluginOffer()}, {&oldKey()});
    check();
    EXPECT_EQ(infoMessage(), shown("List from " + host_() + " signed with a retired key. Nothing changed."));
    serve("2026-12-01", {{"serial", "500"}, pluginOffer()}, {&newKey()});
    check();
    EXPECT_EQ(infoMessage(), "Checked: everything up to date");
    EXPECT_EQ(text(kSummary), "1 to install");
}

// A record written before serials named their key: its serial holds the
// oldest key's catalogues, not its successor's, which then sets its own.
TEST_F(CatalogueTrustTest, ASerialWithoutItsKeyHoldsTheOldestKey) {
    ASSERT_TRUE(writeFile(hubFolder + "/catalogue-trust.txt", "serial\t500\n"));
    acceptOnDrive();
    startServerTrusting();
    package = publishPackage("/pkg/a.vpk", {{"plugin.json", "{\"version\": \"1.0\"}"}});
    serve("2026-12-01", {{"serial", "400"}, pluginOffer()}, {&oldKey()});
    openHub();
    ASSERT_TRUE(waitInfo(shown("List from " + host_() + " is older than the last one. Nothing changed.")));
    EXPECT_EQ(lastLogMessage(), "manifest: serial 400 older than 500");
    serve("2026-12-01", {{"serial", "400"}, pluginOffer()}, {&newKey()});
    check();
    EXPECT_EQ(infoMessage(), "Checked: everything up to date");
    EXPECT_EQ(lastLogMessage(), "manifest OK (2026-12-01) key " + prefix(newKey()));
    EXPECT_EQ(record(), "serial\t500\nserial\t400\t" + newKey().publicKeyHex() + "\n");
    serve("2026-12-01", {{"serial", "399"}}, {&newKey()});
    check();
    EXPECT_EQ(lastLogMessage(), "manifest: serial 399 older than 400");
    EXPECT_EQ(text(kSummary), "1 to install");
}

// A leaked old key signs a catalogue with the highest serial there is, and
// the hub takes it. Its successor's catalogue, at an ordinary serial, still
// retires it; from then on the old key is refused, and the new key is held
// to its own serials only.
TEST_F(CatalogueTrustTest, ALeakedKeysHighestSerialDoesNotStopItsRetirement) {
    acceptOnDrive();
    startServerTrusting();
    package = publishPackage("/pkg/a.vpk", {{"plugin.json", "{\"version\": \"1.0\"}"}});
    const std::string highest = "18446744073709551615";
    serve("2026-12-01", {{"serial", highest}, pluginOffer()}, {&oldKey()});
    openHub();
    ASSERT_TRUE(waitInfo("Connected to " + host_()));
    EXPECT_EQ(lastLogMessage(), "manifest OK (2026-12-01) key " + prefix(oldKey()));
    const std::string leakedSerial = "serial\t" + highest + "\t" + oldKey().publicKeyHex() + "\n";
    EXPECT_EQ(record(), leakedSerial);
    ASSERT_TRUE(waitText(kSummary, "1 to install"));

    serve("2026-12-02", {{"serial", "1767225600"}, {"retire", oldKey().publicKeyHex()}}, {&newKey()});
    std::size_t logged = logMessages().size();
    check();
    EXPECT_EQ(infoMessage(), "Checked: everything up to date");
    std::vector<std::string> log = logMessages();
    EXPECT_EQ(std::vector<std::string>(log.begin() + static_cast<long>(logged), log.end()),
              (std::vector<std::string>{"manifest: key " + prefix(oldKey()) + " retired",
                                        "manifest OK (2026-12-02) key " + prefix(newKey())}));
    const std::string retiredRecord = leakedSerial + "serial\t1767225600\t" + newKey().publicKeyHex() + "\nretired\t" +
                                      oldKey().publicKeyHex() + "\n";
    EXPECT_EQ(record(), retiredRecord);
    EXPECT_EQ(text(kSummary), "all installed");

    const std::string retired = shown("List from " + host_() + " signed with a retired key. Nothing changed.");
    const std::string older = shown("List from " + host_() + " is older than the last one. Nothing changed.");
    struct Attempt {
        const char* what;
        std::vector<std::vector<std::string>> lines;
        std::vector<const TestSigningKey*> signers;
        std::string info;
        std::string log;
    };
    const Attempt attempts[] = {
        {"the leaked key again",
         {{"serial", highest}, pluginOffer()},
         {&oldKey()},
         retired,
         "manifest: retired key " + prefix(oldKey())},
        {"the new key's own older serial",
         {{"serial", "1767225599"}, pluginOffer()},
         {&newKey()},
         older,
         "manifest: serial 1767225599 older than 1767225600"},
    };
    for (const Attempt& attempt : attempts) {
        SCOPED_TRACE(attempt.what);
        serve("2026-12-03", attempt.lines, attempt.signers);
        check();
        EXPECT_EQ(infoMessage(), attempt.info);
        EXPECT_EQ(lastLogMessage(), attempt.log);
        EXPECT_EQ(record(), retiredRecord);
        EXPECT_EQ(text(kSummary), "all installed");
    }

    // A new session reads the same from the drive.
    host.close();
    host.unload();
    serve("2026-12-04", {{"serial", highest}, pluginOffer()}, {&oldKey()});
    std::string error;
    ASSERT_TRUE(host.open(VESK_HUB_TESTING_LIBRARY, error)) << error;
    ASSERT_TRUE(waitInfo(retired));
    EXPECT_EQ(lastLogMessage(), "manifest: retired key " + prefix(oldKey()));
}

// The whole drive read-only: the catalogue is used and the session keeps what
// it learnt, the record on the drive stays as it was.
TEST_F(CatalogueTrustTest, OnAReadOnlyDriveTheCheckWorksAndTheRecordStays) {
    ScopedMount driveMount(drive.path(), 8 * 1048576);
    ASSERT_TRUE(driveMount.mounted()) << driveMount.error();
    ASSERT_TRUE(makeFolders(hubFolder));
    ASSERT_TRUE(writeFile(hubFolder + "/plugin.json", "{\"name\": \"Vesk Hub\", \"version\": \"1.2.2\"}\n"));
    ASSERT_TRUE(writeFile(hubFolder + "/catalogue-trust.txt", "serial\t50\n"));
    acceptOnDrive();
    startServerTrusting();
    package = publishPackage("/pkg/a.vpk", {{"plugin.json", "{\"version\": \"1.0\"}"}});
    serve("2026-12-01", {{"serial", "60"}, {"retire", oldKey().publicKeyHex()}, pluginOffer()}, {&newKey()});
    ASSERT_TRUE(driveMount.remountReadOnly()) << driveMount.error();
    const TreeSnapshot before = snapshotTree(drive.path());
    openHub();
    ASSERT_TRUE(waitInfo("Connected to " + host_()));
    // The rows are shown just after the message.
    ASSERT_TRUE(waitText(kSummary, "1 to install"));
    EXPECT_EQ(record(), "serial\t50\n");

    // What this session learnt holds until it ends.
    serve("2026-12-01", {{"serial", "55"}}, {&newKey()});
    check();
    EXPECT_EQ(infoMessage(), shown("List from " + host_() + " is older than the last one. Nothing changed."));
    serve("2026-12-01", {{"serial", "70"}}, {&oldKey()});
    check();
    EXPECT_EQ(infoMessage(), shown("List from " + host_() + " signed with a retired key. Nothing changed."));
    EXPECT_EQ(text(kSummary), "1 to install");
    EXPECT_EQ(treeDifference(snapshotTree(drive.path()), before), "");
    host.close();  // before the drive goes
}

// A record the drive refuses while the log is still written: the log says so.
TEST_F(CatalogueTrustTest, ARecordThatCannotBeWrittenIsLogged) {
    acceptOnDrive();
    // A read-only file system where the record is staged.
    ASSERT_TRUE(makeFolders(hubFolder + "/catalogue-trust.txt.new"));
    ScopedMount stagedMount(hubFolder + "/catalogue-trust.txt.new", 65536, true);
    ASSERT_TRUE(stagedMount.mounted()) << stagedMount.error();
    startServerTrusting();
    package = publishPackage("/pkg/a.vpk", {{"plugin.json", "{\"version\": \"1.0\"}"}});
    serve("2026-12-01", {{"serial", "7"}, pluginOffer()}, {&newKey()});
    openHub();
    ASSERT_TRUE(waitInfo("Connected to " + host_()));
    const std::vector<std::string> log = logMessages();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2].rfind("manifest: trust record not kept: ", 0), 0u) << log[log.size() - 2];
    EXPECT_EQ(log.back(), "manifest OK (2026-12-01) key " + prefix(newKey()));
    EXPECT_FALSE(fileExists(hubFolder + "/catalogue-trust.txt"));
    // The rows are shown just after the message.
    ASSERT_TRUE(waitText(kSummary, "1 to install"));
    host.close();  // before the mount goes
}

// A maker moves from the old key K1 to the new key K2, as the README tells.
// Hub A trusts K1 only; hub B trusts K1 and K2. Both are the real libraries:
// A is the testing hub, B the release A installs into its own folder, whose
// build note carries two keys (the testing variant takes the keys it uses
// from the environment).
TEST_F(CatalogueTrustTest, RotationFromOneKeyToTheNext) {
    const TestSigningKey& k1 = oldKey();
    const TestSigningKey& k2 = newKey();
    acceptOnDrive();
    startServerTrusting(k1.publicKeyHex());
    const PublishedPackage release =
        publishPackage("/pkg/hub-1.3.0", hubReleaseFiles("1.3.0", VESK_HUB_RELEASE_TWO_KEYS));
    const std::vector<std::string> offerB = hubLine("1.3.0", "Studio Vesk - VST - Vesk Hub", release);

    // 1. The rotation's catalogue: signed with K2, then K1 last; it offers hub B.
    serve("2026-12-01", {{"serial", "100"}, offerB}, {&k2, &k1});
    const std::string rotationCatalogue = readFile(catalogueRoot.path() + "/api/hub/manifest");
    openHub();
    ASSERT_TRUE(waitText(kHub, "Update 1.3.0 available"));
    EXPECT_EQ(lastLogMessage(), "manifest OK (2026-12-01) key " + prefix(k1));
    pressAndWait(kUpdateHub);
    ASSERT_EQ(text(kHub), "Updated: restart the MPC");
    ASSERT_TRUE(readFile(hubFolder + "/vesk_hub.so") == hubReleaseLibrary(VESK_HUB_RELEASE_TWO_KEYS));
    // The record moved into the new version with the rest of the hub's own files.
    const std::string k1Serial = "serial\t100\t" + k1.publicKeyHex() + "\n";
    EXPECT_EQ(record(), k1Serial);

    // 2. The MPC restarts with hub B, which trusts both keys.
    host.close();
    host.unload();
    setenv("VESK_TEST_MANIFEST_PUBLIC_KEY", (k1.publicKeyHex() + ";" + k2.publicKeyHex()).c_str(), 1);
    // The maker now signs with K2 alone and retires K1.
    serve("2026-12-10", {{"serial", "101"}, {"retire", k1.publicKeyHex()}}, {&k2});
    std::string error;
    ASSERT_TRUE(host.open(hubFolder + "/vesk_hub.so", error)) << error;
    ASSERT_TRUE(waitInfo("Connected to " + host_()));
    const std::vector<std::string> log = logMessages();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "manifest: key " + prefix(k1) + " retired");
    EXPECT_EQ(log.back(), "manifest OK (2026-12-10) key " + prefix(k2));
    const std::string rotatedRecord =
        k1Serial + "serial\t101\t" + k2.publicKeyHex() + "\nretired\t" + k1.publicKeyHex() + "\n";
    EXPECT_EQ(record(), rotatedRecord);

    // 3. From now on K1 alone is refused, however new the catalogue it signs,
    // and a catalogue from before is refused too, whoever signed it last.
    const std::string retired = shown("List from " + host_() + " signed with a retired key. Nothing changed.");
    const std::string older = shown("List from " + host_() + " is older than the last one. Nothing changed.");
    serve("2026-12-20", {{"serial", "500"}}, {&k1});
    check();
    EXPECT_EQ(infoMessage(), retired);
    EXPECT_EQ(lastLogMessage(), "manifest: retired key " + prefix(k1));
    serve("2026-11-01", {{"serial", "90"}}, {&k1});
    check();
    EXPECT_EQ(infoMessage(), retired);
    ASSERT_TRUE(replaceFile(catalogueRoot.path() + "/api/hub/manifest", rotationCatalogue));
    check();
    EXPECT_EQ(infoMessage(), older);
    EXPECT_EQ(lastLogMessage(), "manifest: serial 100 older than 101");
    EXPECT_EQ(record(), rotatedRecord);
}

}  // namespace
}  // namespace vesk::test
