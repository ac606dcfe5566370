// Packages served in numbered 16 MiB chunks (a package URL ending in "/"):
// chunk boundaries, retries, progress, damaged and empty downloads, and the
// chunks that vesk-publish itself makes.
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "tests/hub/HubFixture.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TestFiles.h"

namespace vesk::test {
namespace {

class ChunkedDownloadTest : public HubTest {
protected:
};

// A small tmpfs over the plug-ins folder for the length of a test. The hub
// is closed before the mount goes, so that it never writes beneath it.
class PluginsFolderMount {
public:
    PluginsFolderMount(mpc::testhost::HostedPlugin& host, const std::string& folder, const std::string& options)
        : host_(host), folder_(folder) {
        mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~PluginsFolderMount() {
        host_.close();
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    PluginsFolderMount(const PluginsFolderMount&) = delete;
    PluginsFolderMount& operator=(const PluginsFolderMount&) = delete;

    bool mounted() const { return mounted_; }
    bool remountReadOnly() { return ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0; }

private:
    mpc::testhost::HostedPlugin& host_;
    std::string folder_;
    bool mounted_ = false;
};

TEST_F(ChunkedDownloadTest, AFullOrReadOnlyDriveKeepsTheOldVersion) {
    startServer();
    // Two MiB in one chunk, for a drive of one; and 200 KiB, which would fit.
    PublishedPackage package = publishChunkedPackage("/pkg/big/", packageOfSize(2097152, "2.0"));
    PublishedPackage small = publishChunkedPackage("/pkg/small/", packageOfSize(204800, "2.0"));
    publishManifest({pluginLine(knownPlugins[8].id, "2.0", folderOf(8), package),
                     pluginLine(knownPlugins[9].id, "2.0", folderOf(9), small)});

    PluginsFolderMount drive1m(host, pluginsFolder, "size=1m");
    ASSERT_TRUE(drive1m.mounted());
    ASSERT_TRUE(makeFolders(hubFolder));
    ASSERT_TRUE(writeFile(hubFolder + "/plugin.json", "{\"version\": \"1.2.2\"}\n"));
    acceptOnDrive();
    installOnDrive(folderOf(8), "1.0");
    openHub();
    ASSERT_TRUE(waitText(kAccepted, "Licence agreement accepted"));
    ASSERT_TRUE(waitStartUpCheck());

    // Its download and its folder take 4 MiB: refused before a byte is fetched.
    server->clearRequests();
    installSelectedRow(8);
    EXPECT_TRUE(waitInfo(name(8) + ": needs 4 MB, drive has 0 MB free.")) << infoMessage();
    EXPECT_EQ(lastLogMessage().rfind("install " + name(8) + ": needs 4194304 bytes, ", 0), 0u) << lastLogMessage();
    EXPECT_TRUE(packageRequests().empty());
    EXPECT_EQ(folderNames(pluginFolder(folderOf(8))), std::vector<std::string>{"plugin.json"});
    EXPECT_TRUE(installLeftovers().empty());

    // Read-only: the download file cannot even be made, and nothing is fetched.
    ASSERT_TRUE(drive1m.remountReadOnly());
    server->clearRequests();
    installSelectedRow(9);
    EXPECT_TRUE(waitInfo(name(9) + ": cannot write on the drive."));
    EXPECT_TRUE(packageRequests().empty());
    EXPECT_FALSE(fileExists(pluginFolder(folderOf(9))));
    EXPECT_EQ(readFile(pluginFolder(folderOf(8)) + "/plugin.json"), "{\"version\": \"1.0\"}\n");
    EXPECT_TRUE(installLeftovers().empty());
}

TEST_F(ChunkedDownloadTest, SixteenMebibytesAreOneChunkAndOneByteMoreTwo) {
    acceptOnDrive();
    startServer();
    PublishedPackage one = publishChunkedPackage("/pkg/one/", packageOfSize(kChunk, "1.0"));
    PublishedPackage two = publishChunkedPackage("/pkg/two/", packageOfSize(kChunk + 1, "1.0"));
    publishManifest({pluginLine(knownPlugins[0].id, "1.0", folderOf(0), one),
                     pluginLine(knownPlugins[1].id, "1.0", folderOf(1), two)});
    // The one-byte chunk comes only at the third asking.
    server->setStatuses("/pkg/two/1", {503, 503});
    openHub();
    ASSERT_TRUE(waitText(kAccepted, "Licence agreement accepted"));
    ASSERT_TRUE(waitStartUpCheck());
    server->clearRequests();

    installAllRows();
    EXPECT_TRUE(waitInfo("2 plugin(s) installed."));
    EXPECT_EQ(packageRequests(),
              (std::vector<std::string>{"/pkg/one/0", "/pkg/two/0", "/pkg/two/1", "/pkg/two/1", "/pkg/two/1"}));
    // Both packages arrived whole: each filler is its package less 64 bytes
    // of header, plugin.json and entry heads.
    EXPECT_EQ(fileSize(pluginFolder(folderOf(0)) + "/filler"), kChunk - 64);
    EXPECT_EQ(fileSize(pluginFolder(folderOf(1)) + "/filler"), kChunk - 63);
    EXPECT_EQ(readFile(pluginFolder(folderOf(1)) + "/plugin.json"), "{\"version\": \"1.0\"}\n");
    EXPECT_TRUE(installLeftovers().empty());
}

TEST_F(ChunkedDownloadTest, ThreeChunksShowTheirShareAndAFailedChunkIsNamed) {
    installOnDrive(folderOf(2), "0.9");
    acceptOnDrive();
    startServer();
    // The last chunk never comes, so the package is never checked or unpacked:
    // plain bytes of the right length do.
    ASSERT_TRUE(makeFolders(catalogueRoot.path() + "/pkg/three"));
    ASSERT_TRUE(writeFile(catalogueRoot.path() + "/pkg/three/0", std::string(kChunk, 'a')));
    ASSERT_TRUE(writeFile(catalogueRoot.path() + "/pkg/three/1", std::string(kChunk, 'b')));
    ASSERT_TRUE(writeFile(catalogueRoot.path() + "/pkg/three/2", std::string(1, 'c')));
    const PublishedPackage package{"/pkg/three/", 2 * kChunk + 1, std::string(128, '0')};
    publishManifest({pluginLine(knownPlugins[2].id, "1.0", folderOf(2), package)});
    // Each chunk's first answer is held back until its percentage has been
    // seen, so that every percentage stays on show until then.
    std::vector<std::string> holds;
    for (int chunk = 0; chunk < 3; ++chunk) {
        holds.push_back(work.file("hold-" + std::to_string(chunk)));
        ASSERT_TRUE(writeFile(holds.back(), ""));
    }
    ServerAnswer held;
    held.holdFile = holds[0];
    server->setAnswer("/pkg/three/0", held);
    held.holdFile = holds[1];
    server->setAnswer("/pkg/three/1", held);
    ServerAnswer heldFailure = ServerAnswer::withStatus(503);
    heldFailure.holdFile = holds[2];
    server->setSequence("/pkg/three/2", {heldFailure}, ServerAnswer::withStatus(503));
    // Two minutes without progress pass forty times faster.
    setenv("VESK_TEST_RETRY_DIVISOR", "40", 1);
    openHub();
    ASSERT_TRUE(waitText(kAccepted, "Licence agreement accepted"));
    ASSERT_TRUE(waitStartUpCheck());
    server->clearRequests();

    ASSERT_TRUE(selectAndWait(2));
    std::size_t mark = host.automationCount();
    press(kAction);
    const struct {
        const char* percent;
        float progress;
    } steps[] = {{"0%", 0.0f}, {"33%", 1.0f / 3.0f}, {"66%", 2.0f / 3.0f}};
    for (std::size_t chunk = 0; chunk < 3; ++chunk) {
        const auto& step = steps[chunk];
        EXPECT_TRUE(waitInfo("Downloading " + name(2) + ": " + step.percent, 60000));
        EXPECT_TRUE(mpc::testhost::HostedPlugin::waitUntil([&] {
            return std::abs(host.getParameter(kProgress) - step.progress) < 1e-4f;
        })) << "progress "
            << host.getParameter(kProgress) << " at " << step.percent;
        ASSERT_EQ(std::remove(holds[chunk].c_str()), 0);
    }
    ASSERT_TRUE(waitButtonsReset(mark, 120000));
    EXPECT_TRUE(waitInfo("Download of " + name(2) + " failed: HTTP 503"));
    EXPECT_EQ(lastLogMessage(), "download " + name(2) + " part 2: 503 ");
    // A chunk the server keeps refusing is tried until two minutes (shortened) pass without progress.
    const std::vector<std::string> requests = packageRequests();
    ASSERT_GE(requests.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(requests.begin(), requests.begin() + 3),
              (std::vector<std::string>{"/pkg/three/0", "/pkg/three/1", "/pkg/three/2"}));
    EXPECT_GE(std::count(requests.begin(), requests.end(), "/pkg/three/2"), 7);
    EXPECT_LE(std::count(requests.begin(), requests.end(), "/pkg/three/2"), 9);
    EXPECT_EQ(folderNames(pluginFolder(folderOf(2))), std::vector<std::string>{"plugin.json"});
    EXPECT_EQ(readFile(pluginFolder(folderOf(2)) + "/plugin.json"), "{\"version\": \"0.9\"}\n");
    // The two whole chunks stay, with their record, for the next install.
    EXPECT_EQ(installLeftovers(), (std::vector<std::string>{folderOf(2) + ".dl", folderOf(2) + ".dl.rec"}));
    EXPECT_EQ(fileSize(pluginFolder(folderOf(2)) + ".dl"), 2 * kChunk);
    const std::vector<std::string> messages = logMessages();
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[messages.size() - 2], "download " + name(2) + ": kept 2 of 3 parts");
}

TEST_F(ChunkedDownloadTest, FailedDownloadsLeaveNothingBehind) {
    acceptOnDrive();
    startServer();
    const std::vector<std::uint8_t> small = packageOfSize(200, "2.0");
    PublishedPackage shortChunk = publishChunkedPackage("/pkg/short/", small);
    server->setAnswer("/pkg/short/0", [] {
        ServerAnswer a;
        a.shorten = 1;
        return a;
    }());
    PublishedPackage upperCase = publishChunkedPackage("/pkg/upper/", small);
    for (char& digit : upperCase.fingerprint)
        digit = static_cast<char>(std::toupper(static_cast<unsigned char>(digit)));
    // An empty package, fingerprint and all: nothing to fetch, nothing to unpack.
    PublishedPackage empty = publishChunkedPackage("/pkg/empty/", {});

    const struct {
        int row;
        PublishedPackage package;
        std::string info;
        std::string log;
        std::vector<std::string> requests;
    } cases[] = {
        {20,
         shortChunk,
         "Download of " + name(20) + " failed: HTTP 200",
         "download " + name(20) + " part 0: 200 ",
         {"/pkg/short/0"}},
        {21,
         upperCase,
         name(21) + ": download damaged. Old version kept.",
         "install " + name(21) + ": b2",
         {"/pkg/upper/0"}},
        {22,
         empty,
         name(22) + ": not a Vesk package. Old version kept.",
         "install " + name(22) + ": not a Vesk package",
         {}},
    };
    std::vector<std::vector<std::string>> lines;
    for (const auto& c : cases) {
        lines.push_back(pluginLine(knownPlugins[c.row].id, "2.0", folderOf(c.row), c.package));
        installOnDrive(folderOf(c.row), "1.0");
    }
    publishManifest(lines);
    openHub();
    ASSERT_TRUE(waitText(kAccepted, "Licence agreement accepted"));
    ASSERT_TRUE(waitStartUpCheck());

    for (const auto& c : cases) {
        SCOPED_TRACE(c.info);
        server->clearRequests();
        installSelectedRow(c.row);
        EXPECT_TRUE(waitInfo(c.info));
        EXPECT_EQ(lastLogMessage(), c.log);
        EXPECT_EQ(packageRequests(), c.requests);
        EXPECT_EQ(readFile(pluginFolder(folderOf(c.row)) + "/plugin.json"), "{\"version\": \"1.0\"}\n");
        EXPECT_TRUE(installLeftovers().empty());
        EXPECT_EQ(text(kRestart), "");
    }
}

// The download file is made afresh: a link planted under its name is
// removed, never followed, and what it points to stays as it was. Download
// files left by a killed hub go at the next start, with a log line.
TEST_F(ChunkedDownloadTest, TheDownloadFileFollowsNoLinkAndLeftoversGoAtStart) {
    acceptOnDrive();
    startServer();
    PublishedPackage package = publishChunkedPackage("/pkg/p/", packageOfSize(3000, "2.0"));
    publishManifest({pluginLine(knownPlugins[6].id, "2.0", folderOf(6), package)});

    const std::string victim = drive.path() + "/victim.txt";
    ASSERT_TRUE(writeFile(victim, "must stay"));
    ASSERT_EQ(symlink(victim.c_str(), (pluginFolder(folderOf(6)) + ".dl").c_str()), 0);
    // Left by killed downloads: one file, one link; and files that are not the hub's.
    ASSERT_TRUE(writeFile(pluginFolder(folderOf(7)) + ".dl", "half a download"));
    ASSERT_EQ(symlink(victim.c_str(), (pluginFolder(folderOf(8)) + ".dl").c_str()), 0);
    ASSERT_TRUE(writeFile(pluginFolder("notes.dl"), "the user's"));
    openHub();
    ASSERT_TRUE(waitText(kAccepted, "Licence agreement accepted"));
    ASSERT_TRUE(waitStartUpCheck());

    const std::vector<std::string> messages = logMessages();
    for (int row : {6, 7, 8}) {
        SCOPED_TRACE(row);
        EXPECT_FALSE(fileExists(pluginFolder(folderOf(row)) + ".dl"));
        EXPECT_NE(std::find(messages.begin(), messages.end(), "removed stale download " + folderOf(row) + ".dl"),
                  messages.end());
    }
    EXPECT_EQ(readFile(pluginFolder("notes.dl")), "the user's");
    EXPECT_EQ(readFile(victim), "must stay");

    // Planted again while the hub runs, the link is still never followed.
    ASSERT_EQ(symlink(victim.c_str(), (pluginFolder(folderOf(6)) + ".dl").c_str()), 0);
    installSelectedRow(6);
    EXPECT_TRUE(waitInfo(name(6) + " installed."));
    EXPECT_EQ(readFile(pluginFolder(folderOf(6)) + "/plugin.json"), "{\"version\": \"2.0\"}\n");
    EXPECT_EQ(readFile(victim), "must stay");
    EXPECT_EQ(installLeftovers(), std::vector<std::string>{"notes.dl"});  // the user's own file stays
}

// What the maker publishes: vesk-publish pack, served whole, and the same
// package cut by vesk-publish split.
TEST_F(ChunkedDownloadTest, PackagesMadeByThePublishToolInstall) {
    TempDir source("vesk-plugin-source");
    ASSERT_TRUE(makeFolders(source.path() + "/Presets/Factory"));
    ASSERT_TRUE(writeFile(source.path() + "/plugin.json", "{\"name\": \"Tool Made\", \"version\": \"3.1\"}\n"));
    ASSERT_TRUE(writeFile(source.path() + "/Tool Made.so", std::string(70000, '\x7f') + "end"));
    ASSERT_TRUE(writeFile(source.path() + "/Presets/Factory/Init.preset", "init"));

    auto runTool = [&](const std::vector<std::string>& args) {
        std::vector<std::string> argv = targetProgramPrefix();
        argv.push_back(VESK_PUBLISH_TOOL);
        argv.insert(argv.end(), args.begin(), args.end());
        return runProgram(argv);
    };
    const std::string packagePath = work.file("tool.vpk");
    ProgramResult packed = runTool({"pack", source.path(), packagePath});
    ASSERT_TRUE(packed.started) << packed.error;
    ASSERT_EQ(packed.exitCode, 0) << packed.err;
    PublishedPackage whole;
    std::istringstream summary(packed.out);
    std::string word;
    summary >> word >> whole.size >> word >> whole.fingerprint;
    ASSERT_EQ(whole.fingerprint.size(), 128u) << packed.out;

    startServer();
    ASSERT_TRUE(makeFolders(catalogueRoot.path() + "/pkg"));
    ASSERT_TRUE(writeFile(catalogueRoot.path() + "/pkg/tool.vpk", readFileBytes(packagePath)));
    whole.url = "/pkg/tool.vpk";
    ProgramResult split = runTool({"split", packagePath, catalogueRoot.path() + "/pkg/tool/"});
    ASSERT_EQ(split.exitCode, 0) << split.err << split.error;
    EXPECT_EQ(split.out, "chunks 1\n");
    PublishedPackage chunks = whole;
    chunks.url = "/pkg/tool/";

    acceptOnDrive();
    publishManifest({pluginLine(knownPlugins[6].id, "3.1", folderOf(6), whole),
                     pluginLine(knownPlugins[7].id, "3.1", folderOf(7), chunks)});
    openHub();
    ASSERT_TRUE(waitText(kAccepted, "Licence agreement accepted"));
    ASSERT_TRUE(waitStartUpCheck());
    server->clearRequests();

    installAllRows();
    EXPECT_TRUE(waitInfo("2 plugin(s) installed."));
    EXPECT_EQ(packageRequests(), (std::vector<std::string>{"/pkg/tool.vpk", "/pkg/tool/0"}));
    for (int row : {6, 7}) {
        SCOPED_TRACE(row);
        const std::string folder = pluginFolder(folderOf(row));
        EXPECT_EQ(folderNames(folder), (std::vector<std::string>{"Presets", "Tool Made.so", "plugin.json"}));
        EXPECT_EQ(readFile(folder + "/Tool Made.so"), readFile(source.path() + "/Tool Made.so"));
        EXPECT_EQ(readFile(folder + "/Presets/Factory/Init.preset"), "init");
        EXPECT_EQ(text(kFirstState + row), "Installed");
    }
    // A fresh install has no old presets to keep.
    EXPECT_FALSE(fileExists(presetsBackupRoot()));
    EXPECT_TRUE(installLeftovers().empty());
}

}  // namespace
}  // namespace vesk::test
