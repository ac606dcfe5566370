// Updates of packages with an index, published by vesk-publish: only what
// the installed version lacks is fetched, as ranges, and written once into
// the staging folder; what is reused is found by path, by content and by
// block, and hashed again (a preset the user edited is fetched); an index
// that lies, and servers that refuse ranges in their ways, never install
// wrong bytes: the package comes as it would without an index.
#include <sstream>

#include "installer/PackageIndex.h"
#include "installer/PackageWriter.h"
#include "tests/hub/HubFixture.h"
#include "tests/hub/host/ToolCatalogue.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TreeSnapshot.h"

namespace vesk::test {
namespace {

constexpr std::uint64_t kIndexMiB = 1048576;
constexpr int kRow = 2;

// The entry of index at path; the first one (and a test failure) when there is none.
IndexEntry& entryNamed(PackageIndex& index, const std::string& path) {
    for (IndexEntry& entry : index.entries)
        if (entry.path == path) return entry;
    ADD_FAILURE() << "no entry " << path;
    return index.entries[0];
}

// The log line of an install with an index.
struct BytesLine {
    std::uint64_t reused = 0, fetched = 0, written = 0;
};

class IndexedUpdateTest : public HubTest {
protected:
    void SetUp() override {
        HubTest::SetUp();
        if (HasFatalFailure()) return;
        acceptOnDrive();
        startServer();
    }

    // Version 1.0: a library of three blocks and a bit, three presets.
    static TreeSnapshot firstVersion() {
        TreeSnapshot tree = {{"plugin.json", "{\"name\": \"Grainfield\", \"version\": \"1.0\"}\n"},
                             {"Grainfield.so", seededBytes(3 * kIndexMiB + 5000, 1)},
                             {"Presets/", ""},
                             {"Presets/Dusk.fxp", seededBytes(7000, 2)},
                             {"Presets/Dawn.fxp", seededBytes(9000, 3)},
                             {"Presets/Noon.fxp", seededBytes(5000, 4)}};
        makeLoadable(tree, "Grainfield.so");
        return tree;
    }
    // The 32-bit library, the same in both versions.
    static std::uint64_t arm32Bytes() { return firstVersion()["arm32/Grainfield.so"].size(); }
    // Version 2.0: one byte of the library's second block changed, Dawn
    // moved, its plugin.json new; Dusk and Noon as they were.
    static TreeSnapshot secondVersion() {
        TreeSnapshot tree = firstVersion();
        tree["plugin.json"] = "{\"name\": \"Grainfield\", \"version\": \"2.0\"}\n";
        tree["Grainfield.so"][kIndexMiB + kIndexMiB / 2] ^= 0x5a;
        tree["Presets/Old/"] = "";
        tree["Presets/Old/Dawn.fxp"] = tree["Presets/Dawn.fxp"];
        tree.erase("Presets/Dawn.fxp");
        return tree;
    }
    static std::uint64_t dataBytes(const TreeSnapshot& tree) {
        std::uint64_t bytes = 0;
        for (const auto& [path, contents] : tree)
            if (path.back() != '/') bytes += contents.size();
        return bytes;
    }

    // Publishes the tree as row kRow's version, chunked or in one piece.
    std::vector<std::vector<std::string>> publish(const std::string& version, const TreeSnapshot& tree, bool chunked) {
        std::vector<std::vector<std::string>> lines;
        EXPECT_TRUE(publishWithTool({{knownPlugins[kRow].id, version, folderOf(kRow), tree}}, chunked ? 1000000 : 0,
                                    catalogueOrigin, work.path(), catalogueRoot.path(), lines));
        publishManifest(lines);
        return lines;
    }
    static std::size_t indexLine(const std::vector<std::vector<std::string>>& lines) {
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i][0] == "index") return i;
        return lines.size();
    }

    // The bytes line of the last install with an index; false when there is none.
    bool lastBytesLine(BytesLine& line) {
        const std::string prefix = "install " + name(kRow) + ": ";
        bool found = false;
        for (const std::string& message : logMessages()) {
            if (message.rfind(prefix, 0) != 0 || message.find(" bytes reused, ") == std::string::npos) continue;
            std::istringstream words(message.substr(prefix.size()));
            std::string word;
            words >> line.reused >> word >> word >> line.fetched >> word >> line.written;
            found = true;
        }
        return found;
    }
    bool logHasFallback(const std::string& reason) {
        return logHas("download " + name(kRow) + ": index not used (" + reason + "), fetching the package");
    }
    // The chunk or package requests, the index's and the manifest left out.
    std::vector<ServerRequest> packageRangeRequests() {
        std::vector<ServerRequest> out;
        for (const ServerRequest& request : server->requests())
            if (request.path.find("/packages/") == 0 && request.path.find(".vpi") == std::string::npos)
                out.push_back(request);
        return out;
    }

    void installVersionOne(bool chunked) {
        publish("1.0", firstVersion(), chunked);
        openHub();
        ASSERT_TRUE(waitText(kAccepted, "Licence agreement accepted"));
        ASSERT_TRUE(waitStartUpCheck());
        installSelectedRow(kRow);
        ASSERT_TRUE(waitInfo(name(kRow) + " installed.")) << infoMessage();
        ASSERT_EQ(treeDifference(snapshotTree(pluginFolder(folderOf(kRow))), firstVersion()), "");
    }
    // Version one in chunks, whose install is cut short: the library and some
    // presets arrive, then the connection breaks and the server answers 404,
    // so the retries are out.
    void installCutShort() {
        const std::vector<std::vector<std::string>> lines = publish("1.0", firstVersion(), true);
        const std::string chunk = lines[0][6] + "0";
        ServerAnswer broken;
        broken.dropAfter = static_cast<std::int64_t>(3 * kIndexMiB + 5000 + 20000);
        server->setSequence(chunk, {broken, ServerAnswer::withStatus(404)});
        openHub();
        ASSERT_TRUE(waitText(kAccepted, "Licence agreement accepted"));
        ASSERT_TRUE(waitStartUpCheck());
        installSelectedRow(kRow);
    }
};

TEST_F(IndexedUpdateTest, FetchesOnlyWhatTheInstalledVersionLacks) {
    // A fresh install fetches every byte once and writes each once.
    installVersionOne(true);
    BytesLine fresh;
    ASSERT_TRUE(lastBytesLine(fresh)) << logText();
    EXPECT_EQ(fresh.reused, 0u);
    EXPECT_EQ(fresh.written, dataBytes(firstVersion()));
    EXPECT_LT(fresh.fetched, dataBytes(firstVersion()) + 4096);

    // The user edited Noon on the drive, same length: it is fetched, not reused.
    ASSERT_TRUE(writeFile(pluginFolder(folderOf(kRow)) + "/Presets/Noon.fxp", seededBytes(5000, 99)));
    publish("2.0", secondVersion(), true);
    pressAndWait(kCheck);
    server->clearRequests();
    installSelectedRow(kRow);
    ASSERT_TRUE(waitInfo(name(kRow) + " installed.")) << infoMessage();
    EXPECT_EQ(treeDifference(snapshotTree(pluginFolder(folderOf(kRow))), secondVersion()), "");
    EXPECT_EQ(installLeftovers(), std::vector<std::string>{});

    BytesLine update;
    ASSERT_TRUE(lastBytesLine(update)) << logText();
    // Reused: the library's blocks 1, 3 and its tail (by block at its path),
    // Dusk and the 32-bit library (by path) and Dawn (by content, moved).
    EXPECT_EQ(update.reused, 2 * kIndexMiB + 5000 + 7000 + 9000 + arm32Bytes());
    // Fetched: the changed block, Noon and plugin.json, with at most the
    // headers and gaps between neighbours.
    const std::uint64_t wanted = kIndexMiB + 5000 + secondVersion()["plugin.json"].size();
    EXPECT_GE(update.fetched, wanted);
    EXPECT_LE(update.fetched, wanted + 3 * 65536);
    EXPECT_EQ(update.written, dataBytes(secondVersion()));
    // Every request of the package asked for a range of its chunk file.
    const std::vector<ServerRequest> requests = packageRangeRequests();
    EXPECT_FALSE(requests.empty());
    for (const ServerRequest& request : requests) {
        EXPECT_EQ(request.status, 206) << request.path;
        EXPECT_EQ(request.range.rfind("bytes=", 0), 0u) << request.path;
    }
    // The user's edit waits in the presets backup.
    EXPECT_EQ(folderNames(presetsBackupRoot()).size(), 1u);
}

// An index whose lines are signed but do not tell the package: whichever
// way it lies, the package comes as without an index and the right bytes
// are installed.
TEST_F(IndexedUpdateTest, AnIndexThatLiesNeverInstallsWrongBytes) {
    installVersionOne(false);
    const std::vector<std::vector<std::string>> lines = publish("2.0", secondVersion(), false);
    const std::size_t at = indexLine(lines);
    ASSERT_LT(at, lines.size());
    PackageIndex right;
    ASSERT_EQ(readIndexFile(catalogueRoot.path() + lines[at][2], kMaxPackageIndexBytes, right), IndexFault::none);
    PackageIndex old;
    {
        std::vector<std::vector<std::string>> oldLines;
        ASSERT_TRUE(publishWithTool({{knownPlugins[kRow].id, "1.0", folderOf(kRow), firstVersion()}}, 0,
                                    catalogueOrigin, work.path(), catalogueRoot.path(), oldLines));
        ASSERT_EQ(readIndexFile(catalogueRoot.path() + oldLines[indexLine(oldLines)][2], kMaxPackageIndexBytes, old),
                  IndexFault::none);
    }
    const struct {
        const char* what;
        void (*lie)(PackageIndex& lying, PackageIndex& before);
    } cases[] = {
        // The old library's hashes: the hub would keep the old library.
        {"the old library's hashes",
         [](PackageIndex& lying, PackageIndex& before) {
             entryNamed(lying, "Grainfield.so").hash = entryNamed(before, "Grainfield.so").hash;
             entryNamed(lying, "Grainfield.so").blocks = entryNamed(before, "Grainfield.so").blocks;
         }},
        // A hash no bytes of the package have.
        {"a wrong hash", [](PackageIndex& lying, PackageIndex&) { entryNamed(lying, "plugin.json").hash[0] ^= 1; }},
        // Data placed where the package does not put it.
        {"a wrong offset",
         [](PackageIndex& lying, PackageIndex&) { entryNamed(lying, "plugin.json").dataOffset += 1; }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(writeTree(pluginFolder(folderOf(kRow)), firstVersion()));
        removeTree(pluginFolder(folderOf(kRow)) + "/Presets/Old");
        PackageIndex lying = right;
        c.lie(lying, old);
        const std::vector<std::uint8_t> bytes = encodePackageIndex(lying);
        const std::string url = "/lies/" + std::to_string(++n) + ".vpi";
        ASSERT_TRUE(makeFolders(catalogueRoot.path() + "/lies"));
        ASSERT_TRUE(writeFile(catalogueRoot.path() + url, bytes));
        std::vector<std::vector<std::string>> lied = lines;
        lied[at][2] = url;
        lied[at][3] = std::to_string(bytes.size());
        lied[at][4] = packageFingerprint(bytes);
        publishManifest(lied);
        pressAndWait(kCheck);
        installSelectedRow(kRow);
        EXPECT_TRUE(waitInfo(name(kRow) + " installed.")) << infoMessage();
        EXPECT_EQ(treeDifference(snapshotTree(pluginFolder(folderOf(kRow))), secondVersion()), "");
        EXPECT_TRUE(logHasFallback("index does not match the package")) << logText();
        EXPECT_EQ(installLeftovers(), std::vector<std::string>{});
        removeTree(presetsBackupRoot());
    }
}

// Servers as they are: one that ignores Range, one that answers 416, one
// that sends another range. Each install ends with the right version.
TEST_F(IndexedUpdateTest, ServersThatRefuseRangesStillInstallTheRightBytes) {
    installVersionOne(true);
    const struct {
        const char* what;
        RangeMode mode;
        bool chunked;
        const char* fallback;  // null: no fallback, whole chunk files instead
    } cases[] = {
        {"ignores Range, chunked", RangeMode::Ignore, true, nullptr},
        {"ignores Range, one piece", RangeMode::Ignore, false, "server ignores ranges"},
        {"416", RangeMode::Unsatisfiable, true, "range refused: 416"},
        {"another range", RangeMode::Wrong, false, "wrong Content-Range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(writeTree(pluginFolder(folderOf(kRow)), firstVersion()));
        removeTree(pluginFolder(folderOf(kRow)) + "/Presets/Old");
        removeTree(presetsBackupRoot());
        server->clearFaults();
        publish("2.0", secondVersion(), c.chunked);
        pressAndWait(kCheck);
        ServerAnswer answer;
        answer.range = c.mode;
        server->setAnswer("/packages/*", answer);
        const std::size_t linesBefore = logMessages().size();
        server->clearRequests();
        installSelectedRow(kRow);
        EXPECT_TRUE(waitInfo(name(kRow) + " installed.")) << infoMessage();
        EXPECT_EQ(treeDifference(snapshotTree(pluginFolder(folderOf(kRow))), secondVersion()), "");
        EXPECT_EQ(installLeftovers(), std::vector<std::string>{});
        std::vector<std::string> messages = logMessages();
        messages.erase(messages.begin(), messages.begin() + static_cast<std::ptrdiff_t>(linesBefore));
        const std::string fallbackLine = "download " + name(kRow) + ": index not used (" +
                                         (c.fallback ? c.fallback : "") + "), fetching the package";
        std::size_t fallbacks = 0;
        for (const std::string& line : messages) fallbacks += line.find(": index not used (") != std::string::npos;
        if (c.fallback) {
            EXPECT_EQ(fallbacks, 1u) << logText();
            EXPECT_TRUE(logHas(fallbackLine)) << logText();
        } else {
            EXPECT_EQ(fallbacks, 0u) << logText();
            // The one range answered whole ends at its first byte; then the chunk file, whole.
            const std::vector<ServerRequest> requests = packageRangeRequests();
            ASSERT_EQ(requests.size(), 2u);
            EXPECT_NE(requests[0].range, "");
            EXPECT_EQ(requests[1].range, "");
            EXPECT_EQ(requests[1].status, 200);
        }
    }
}

// A connection cut in the middle of a range goes on from its last byte, and
// the screen counts the bytes to fetch, not the package's.
TEST_F(IndexedUpdateTest, ACutRangeGoesOnAndTheScreenCountsTheBytesToFetch) {
    installVersionOne(true);
    const std::vector<std::vector<std::string>> lines = publish("2.0", secondVersion(), true);
    pressAndWait(kCheck);
    const std::string chunk = lines[0][6] + "0";
    ServerAnswer cut;
    cut.cut = 400000;  // the changed block's range is a little over 1 MiB
    ServerAnswer held;
    held.holdFile = work.file("hold");
    ASSERT_TRUE(writeFile(held.holdFile, ""));
    server->setSequence(chunk, {cut, held});
    server->clearRequests();
    select(kRow);
    press(kAction);
    // Held after the cut: what was taken of the range shows against what is to fetch.
    EXPECT_TRUE(waitInfo("Downloading " + name(kRow) + ": 0 of 2 MB")) << infoMessage();
    std::remove(held.holdFile.c_str());
    ASSERT_TRUE(waitInfo(name(kRow) + " installed.")) << infoMessage();
    EXPECT_EQ(treeDifference(snapshotTree(pluginFolder(folderOf(kRow))), secondVersion()), "");
    EXPECT_FALSE(logHasFallback("range cut short"));
    std::vector<ServerRequest> requests = packageRangeRequests();
    ASSERT_GE(requests.size(), 2u);
    // The try after the cut asks for the rest of the same range only.
    const std::string first = requests[0].range, second = requests[1].range;
    const auto from = [](const std::string& range) { return std::stoull(range.substr(6, range.find('-') - 6)); };
    const auto to = [](const std::string& range) { return range.substr(range.find('-')); };
    EXPECT_GT(from(second), from(first));
    EXPECT_EQ(to(second), to(first));
    BytesLine update;
    ASSERT_TRUE(lastBytesLine(update));
    EXPECT_EQ(update.reused, 2 * kIndexMiB + 5000 + 7000 + 9000 + 5000 + arm32Bytes());
}

// An install cut short keeps the entries it staged, with their record; the
// next install checks them again and fetches only what is missing.
TEST_F(IndexedUpdateTest, AnInstallCutShortIsGoneOnWith) {
    installCutShort();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(logHas("download " + name(kRow) + ": staged files kept for the next install")) << logText();
    EXPECT_FALSE(fileExists(pluginFolder(folderOf(kRow))));
    EXPECT_EQ(installLeftovers(), (std::vector<std::string>{folderOf(kRow) + ".part", folderOf(kRow) + ".part.rec"}));
    // A stray file in the staging, and a kept file damaged meanwhile.
    const std::string staging = pluginFolder(folderOf(kRow)) + ".part";
    ASSERT_TRUE(writeFile(staging + "/stray.bin", "not of the package"));
    std::string library = readFile(staging + "/Grainfield.so");
    ASSERT_EQ(library.size(), 3 * kIndexMiB + 5000);

    server->clearFaults();
    server->clearRequests();
    installSelectedRow(kRow);
    ASSERT_TRUE(waitInfo(name(kRow) + " installed.")) << infoMessage();
    EXPECT_EQ(treeDifference(snapshotTree(pluginFolder(folderOf(kRow))), firstVersion()), "");
    EXPECT_EQ(installLeftovers(), std::vector<std::string>{});
    std::uint64_t staged = 0;
    const std::string resuming = "download " + name(kRow) + ": resuming with ";
    for (const std::string& line : logMessages())
        if (line.rfind(resuming, 0) == 0) staged = std::stoull(line.substr(resuming.size()));
    EXPECT_GE(staged, 3 * kIndexMiB + 5000) << logText();
    BytesLine resumed;
    ASSERT_TRUE(lastBytesLine(resumed));
    EXPECT_EQ(resumed.reused, staged);
    EXPECT_LE(resumed.fetched, dataBytes(firstVersion()) - staged + 4096);
    EXPECT_EQ(resumed.written, dataBytes(firstVersion()) - staged);
}

// A staged file changed after it was kept is not trusted: it is fetched again.
TEST_F(IndexedUpdateTest, AKeptFileThatChangedIsFetchedAgain) {
    installCutShort();
    if (HasFatalFailure()) return;
    const std::string staging = pluginFolder(folderOf(kRow)) + ".part";
    std::string library = readFile(staging + "/Grainfield.so");
    ASSERT_EQ(library.size(), 3 * kIndexMiB + 5000);
    library[10] ^= 1;
    ASSERT_TRUE(writeFile(staging + "/Grainfield.so", library));
    server->clearFaults();
    installSelectedRow(kRow);
    ASSERT_TRUE(waitInfo(name(kRow) + " installed.")) << infoMessage();
    EXPECT_EQ(treeDifference(snapshotTree(pluginFolder(folderOf(kRow))), firstVersion()), "");
    BytesLine resumed;
    ASSERT_TRUE(lastBytesLine(resumed));
    EXPECT_GE(resumed.fetched, 3 * kIndexMiB + 5000);
}

}  // namespace
}  // namespace vesk::test
