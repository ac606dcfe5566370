// The files the hub keeps in its folder and beside the plug-ins, each with
// something else planted under its name: a FIFO, a link to a file outside the
// drive, a link to nothing, a folder. The hub never waits on what it finds
// (every command ends, the close returns at once) and never writes through
// it: the file outside stays as it was, and nothing appears where a link
// leads.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ostream>
#include <tuple>

#include "tests/hub/HubFixture.h"
#include "tests/support/EndsWithin.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestSigningKey.h"
#include "tests/support/TreeSnapshot.h"

namespace vesk::test {
namespace {

// The records' stages are where their writer puts the next version before
// it renames it into place.
enum class KeptFile {
    trustRecord,
    trustRecordStage,
    termsRecord,
    termsRecordStage,
    log,
    pluginJson,
    hubPluginJson,
    downloadRecord,
};
enum class PlantedAs { fifo, linkOutside, linkToNothing, folder };

const char* keptFileName(KeptFile file) {
    switch (file) {
        case KeptFile::trustRecord: return "TrustRecord";
        case KeptFile::trustRecordStage: return "TrustRecordStage";
        case KeptFile::termsRecord: return "TermsRecord";
        case KeptFile::termsRecordStage: return "TermsRecordStage";
        case KeptFile::log: return "Log";
        case KeptFile::pluginJson: return "PluginJson";
        case KeptFile::hubPluginJson: return "HubPluginJson";
        case KeptFile::downloadRecord: return "DownloadRecord";
    }
    return "?";
}

const char* plantedAsName(PlantedAs plant) {
    switch (plant) {
        case PlantedAs::fifo: return "Fifo";
        case PlantedAs::linkOutside: return "LinkOutside";
        case PlantedAs::linkToNothing: return "LinkToNothing";
        case PlantedAs::folder: return "Folder";
    }
    return "?";
}

void PrintTo(KeptFile file, std::ostream* out) { *out << keptFileName(file); }
void PrintTo(PlantedAs plant, std::ostream* out) { *out << plantedAsName(plant); }

constexpr const char* kOutsideText = "the user's own notes\n";

class PlantedFileTest : public HubTest, public ::testing::WithParamInterface<std::tuple<KeptFile, PlantedAs>> {
protected:
    KeptFile kept() const { return std::get<0>(GetParam()); }
    PlantedAs planted() const { return std::get<1>(GetParam()); }

    std::string trustRecord() const { return hubFolder + "/catalogue-trust.txt"; }
    std::string termsRecord() const { return hubFolder + "/licence-accepted.txt"; }
    std::string keptPath() const {
        switch (kept()) {
            case KeptFile::trustRecord: return trustRecord();
            case KeptFile::trustRecordStage: return trustRecord() + ".new";
            case KeptFile::termsRecord: return termsRecord();
            case KeptFile::termsRecordStage: return termsRecord() + ".new";
            case KeptFile::log: return hubFolder + "/hub_log.txt";
            case KeptFile::pluginJson: return pluginFolder(folderOf(0)) + "/plugin.json";
            case KeptFile::hubPluginJson: return hubFolder + "/plugin.json";
            case KeptFile::downloadRecord: return pluginFolder(folderOf(0)) + ".dl.rec";
        }
        return "";
    }
    // The planted entry as entryAt() tells it.
    std::string plantedEntry() const {
        switch (planted()) {
            case PlantedAs::fifo: return "fifo";
            case PlantedAs::linkOutside: return "-> " + outside;
            case PlantedAs::linkToNothing: return "-> " + nowhere;
            case PlantedAs::folder: return "folder";
        }
        return "";
    }

    void plant() {
        const std::string path = keptPath();
        ASSERT_TRUE(removeTree(path));
        switch (planted()) {
            case PlantedAs::fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); break;
            case PlantedAs::linkOutside: ASSERT_EQ(::symlink(outside.c_str(), path.c_str()), 0); break;
            case PlantedAs::linkToNothing: ASSERT_EQ(::symlink(nowhere.c_str(), path.c_str()), 0); break;
            case PlantedAs::folder:
                ASSERT_TRUE(makeFolders(path));
                ASSERT_TRUE(writeFile(path + "/inside.txt", "kept"));
                break;
        }
        // The start-up tidying reads the record of a download it finds.
        if (kept() == KeptFile::downloadRecord) {
            ASSERT_TRUE(writeFile(pluginFolder(folderOf(0)) + ".dl", "partial"));
        }
    }

    bool loggedTrustNotKept() {
        for (const std::string& line : logMessages())
            if (line.rfind("manifest: trust record not kept: ", 0) == 0) return true;
        return false;
    }

    // A check that failed may have left the hub waiting on the FIFO: it is
    // let go, so that the hub can close.
    void TearDown() override {
        endsWithin(std::chrono::milliseconds(0), {keptPath()}, [this] { host.close(); });
        HubTest::TearDown();
    }

    const std::string outside = work.file("outside.txt");
    const std::string nowhere = work.file("nowhere.txt");
};

TEST_P(PlantedFileTest, TheHubNeitherWaitsOnItNorWritesThroughIt) {
    installOnDrive(folderOf(0), "0.9");
    startServer();
    const std::string json = "{\"version\": \"1.0\"}\n";
    const PublishedPackage package =
        publishChunkedPackage("/pkg/r0/", buildPackage({{"plugin.json", json}, {"Vesk Module.so", "module"}}));
    publishManifest({{"serial", "7"}, pluginLine(knownPlugins[0].id, "1.0", folderOf(0), package)});
    ASSERT_TRUE(writeFile(outside, kOutsideText));
    plant();
    const TreeSnapshot outsideBefore = snapshotTree(work.path());

    // The start-up (the folder's files read, a catalogue taken and its
    // serial recorded, the log written), accepting the terms (their record),
    // installing in chunks (plugin.json, the download's record): each ends.
    openHub();
    pressAndWait(kAccept, 60000);
    installSelectedRow(0, 60000);
    EXPECT_TRUE(endsWithin(std::chrono::seconds(10), {keptPath()}, [this] { host.close(); }))
        << "closing the hub waited";

    EXPECT_EQ(treeDifference(snapshotTree(work.path()), outsideBefore), "");
    const std::string path = keptPath();
    const bool folder = planted() == PlantedAs::folder;
    // The install replaces the plug-in's folder, and a folder planted in it with it.
    if (folder && kept() != KeptFile::pluginJson) {
        EXPECT_EQ(readFile(path + "/inside.txt"), "kept");
    }
    // The install went ahead, except where the download's record could not be cleared.
    const bool installs = !(kept() == KeptFile::downloadRecord && folder);
    const std::string installedJson = pluginFolder(folderOf(0)) + "/plugin.json";
    EXPECT_EQ(entryAt(installedJson), "file");
    EXPECT_EQ(readFile(installedJson), installs ? json : "{\"version\": \"0.9\"}\n");

    switch (kept()) {
        case KeptFile::trustRecord:
            // Replaced by the record; a folder is not, and the log says why.
            EXPECT_EQ(entryAt(path), folder ? "folder" : "file");
            EXPECT_EQ(loggedTrustNotKept(), folder);
            if (!folder) {
                EXPECT_EQ(readFile(path), "serial\t7\t" + processSigningKey().publicKeyHex() + "\n");
            }
            break;
        case KeptFile::trustRecordStage:
            // Removed before the stage is made; a folder stops the write.
            EXPECT_EQ(entryAt(path), folder ? "folder" : "none");
            EXPECT_EQ(loggedTrustNotKept(), folder);
            EXPECT_EQ(entryAt(trustRecord()), folder ? "none" : "file");
            if (!folder) {
                EXPECT_EQ(readFile(trustRecord()), "serial\t7\t" + processSigningKey().publicKeyHex() + "\n");
            }
            break;
        case KeptFile::termsRecord:
            EXPECT_EQ(entryAt(path), folder ? "folder" : "file");
            if (!folder) {
                EXPECT_TRUE(contains(readFile(path), ") accepted on ")) << readFile(path);
            }
            break;
        case KeptFile::termsRecordStage:
            EXPECT_EQ(entryAt(path), folder ? "folder" : "none");
            EXPECT_EQ(entryAt(termsRecord()), folder ? "none" : "file");
            if (!folder) {
                EXPECT_TRUE(contains(readFile(termsRecord()), ") accepted on ")) << readFile(termsRecord());
            }
            break;
        case KeptFile::log:
            // The planted entry itself goes to the older generation, and a
            // new log takes the lines; with a folder there, they are dropped.
            EXPECT_EQ(entryAt(path), folder ? "folder" : "file");
            EXPECT_EQ(entryAt(path + ".1"), folder ? "none" : plantedEntry());
            if (!folder) {
                EXPECT_EQ(lastLogMessage(), "installed " + name(0) + " 1.0");
            }
            break;
        case KeptFile::pluginJson: break;  // the install replaced the folder that held it
        case KeptFile::hubPluginJson:
            EXPECT_EQ(entryAt(path), plantedEntry());  // nothing here writes it
            break;
        case KeptFile::downloadRecord:
            // Removed at start-up as a record without its download; a folder stays.
            EXPECT_EQ(entryAt(path), folder ? "folder" : "none");
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryFileEveryPlant, PlantedFileTest,
                         ::testing::Combine(::testing::Values(KeptFile::trustRecord, KeptFile::trustRecordStage,
                                                              KeptFile::termsRecord, KeptFile::termsRecordStage,
                                                              KeptFile::log, KeptFile::pluginJson,
                                                              KeptFile::hubPluginJson, KeptFile::downloadRecord),
                                            ::testing::Values(PlantedAs::fifo, PlantedAs::linkOutside,
                                                              PlantedAs::linkToNothing, PlantedAs::folder)),
                         [](const ::testing::TestParamInfo<std::tuple<KeptFile, PlantedAs>>& param) {
                             return std::string(keptFileName(std::get<0>(param.param))) + "As" +
                                    plantedAsName(std::get<1>(param.param));
                         });

}  // namespace
}  // namespace vesk::test
