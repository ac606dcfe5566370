/*
 * Runs the hub's library in a test host, on a temporary drive and, where a test wants one, against
 * a local catalogue server. SetUp() lays out the drive and fills the environment; a test then
 * starts the server, publishes packages and the signed manifest that lists them, and opens the
 * hub. Packages come before the manifest because its lines carry their size and fingerprint.
 * Actions are parameter changes, and their end is read from the automation the hub sends back: a
 * mark is taken before the action and what follows it is searched. Results are then read from
 * displays, the log, the server's requests and the drive.
 */
#include "tests/hub/HubFixture.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "config/BuildSettings.h"
#include "installer/DownloadRecord.h"
#include "tests/support/HubTestEnvironment.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestSigningKey.h"

namespace vesk::test {

namespace {
// Belongs to the process, not to one fixture: openHub() sets it and nothing here clears it, not
// even unloading the hub in TearDown().
bool hubLoadedInThisProcess = false;
}

// Replaces the stored paths along with the variable, so helpers that build on them, such as
// acceptOnDrive(), logText() and installLeftovers(), follow to the new root.
void HubTest::useDriveAt(const std::string& root) {
    driveRoot = root;
    pluginsFolder = root + "/VST2 Plugins";
    hubFolder = pluginsFolder + "/Studio Vesk - VST - Vesk Hub";
    ASSERT_TRUE(makeFolders(hubFolder));
    ASSERT_TRUE(writeFile(hubFolder + "/plugin.json", "{\"name\": \"Vesk Hub\", \"version\": \"1.2.2\"}\n"));
    setenv("MPC_PLUGIN_FOLDER", hubFolder.c_str(), 1);
}

void HubTest::SetUp() {
    useDriveAt(drive.path());
    // A failed ASSERT in useDriveAt() returns from that method alone, so SetUp() has to look for
    // the failure itself.
    if (HasFatalFailure()) return;
    // Without a server of its own the hub finds nothing listening: its check fails at once.
    setenv("VESK_TEST_SERVER_ORIGIN", "https://127.0.0.1:1", 1);
    // The public half of the key publishManifest() signs with, without which the hub could not
    // accept a test's manifest.
    setenv("VESK_TEST_MANIFEST_PUBLIC_KEY", processSigningKey().publicKeyHex().c_str(), 1);
    // Pauses between tries of a transfer, and their budgets, twenty times
    // shorter: a refused or busy server costs tests little time.
    setenv("VESK_TEST_RETRY_DIVISOR", "20", 1);
    // Read only while the file exists: see setClockOffset().
    setenv("VESK_TEST_CLOCK_OFFSET_FILE", work.file("clock-offset").c_str(), 1);
    // Presses wait while the file exists: see pressTogether().
    setenv("VESK_TEST_HOLD_COMMANDS_FILE", work.file("hold-commands").c_str(), 1);
}

// Replaces the divisor of 20 from SetUp(): a pause of 2 s then takes 2 ms instead of 100 ms.
void HubTest::shortenRetryPauses() { setenv("VESK_TEST_RETRY_DIVISOR", "1000", 1); }

// The hold file is there before the first press and goes after the last, so the hub cannot serve
// one button before the others are down. Its removal is asserted because the presses would
// otherwise go on waiting.
void HubTest::pressTogether(std::initializer_list<std::int32_t> buttons) {
    const std::string hold = work.file("hold-commands");
    ASSERT_TRUE(writeFile(hold, ""));
    for (std::int32_t button : buttons) press(button);
    ASSERT_EQ(std::remove(hold.c_str()), 0);
}

// The hub is closed and unloaded before the server goes, so that it does not lose its server in
// the middle of a transfer.
void HubTest::TearDown() {
    host.close();
    host.unload();
    server.reset();
}

// The origin is stored last, once the server is known to run. That makes an empty catalogueOrigin
// the sign for publishManifest() and keepDownloadOnDrive() that no server was started.
void HubTest::startServer() {
    server = std::make_unique<CatalogueServer>(catalogueRoot.path());
    ASSERT_TRUE(server->isRunning()) << server->startError();
    setHubTestEnvironment(*server);
    catalogueOrigin = server->origin();
}

// The message expected for an accepted manifest; it names the key by its first eight hex digits.
std::string HubTest::catalogueTaken(const std::string& date) {
    return "manifest OK (" + date + ") key " + processSigningKey().publicKeyHex().substr(0, 8);
}

// The date and site lines come before the caller's lines. The signature covers the whole body, so
// a change means publishing a new manifest, not editing the file.
void HubTest::publishManifest(const std::vector<std::vector<std::string>>& lines, const std::string& date) {
    ASSERT_FALSE(catalogueOrigin.empty()) << "start the server first";
    std::vector<std::vector<std::string>> all = {{"date", date}, {"site", catalogueOrigin}};
    all.insert(all.end(), lines.begin(), lines.end());
    ASSERT_TRUE(makeFolders(catalogueRoot.path() + "/api/hub"));
    ASSERT_TRUE(
        replaceFile(catalogueRoot.path() + "/api/hub/manifest", processSigningKey().signManifest(manifestBody(all))));
}

// The URL path is joined to the root as it stands and must begin with a slash. The checks are
// EXPECT because ASSERT returns without a value and does not compile in a method that returns one;
// a failed write therefore still yields a package description.
PublishedPackage HubTest::publishPackage(const std::string& urlPath, const std::vector<PackageFile>& files) {
    std::vector<std::uint8_t> bytes = buildPackage(files);
    std::string path = catalogueRoot.path() + urlPath;
    EXPECT_TRUE(makeFolders(path.substr(0, path.rfind('/'))));
    EXPECT_TRUE(writeFile(path, bytes));
    return {urlPath, bytes.size(), packageFingerprint(bytes)};
}

// The URL path must end with a slash, as the chunk number is put straight after it. A package of
// 16777216 + 4096 bytes at "/pkg/attempts/" becomes file 0 with 16777216 bytes and file 1 with
// 4096. Size and fingerprint are those of the whole package, not of a chunk.
PublishedPackage HubTest::publishChunkedPackage(const std::string& urlPath, const std::vector<std::uint8_t>& package) {
    const std::size_t chunk = 16777216;
    std::string folder = catalogueRoot.path() + urlPath;
    EXPECT_TRUE(makeFolders(folder));
    for (std::size_t i = 0, begin = 0; begin < package.size(); ++i, begin += chunk) {
        std::size_t length = std::min(chunk, package.size() - begin);
        EXPECT_TRUE(
            writeFile(folder + std::to_string(i),
                      std::vector<std::uint8_t>(package.begin() + static_cast<std::ptrdiff_t>(begin),
                                                package.begin() + static_cast<std::ptrdiff_t>(begin + length))));
    }
    return {urlPath, package.size(), packageFingerprint(package)};
}

// Takes the bytes as they are, so a test can offer something that is no valid package and still
// have its size and fingerprint agree with the manifest.
PublishedPackage HubTest::publishBytes(const std::string& urlPath, const std::vector<std::uint8_t>& bytes) {
    std::string path = catalogueRoot.path() + urlPath;
    EXPECT_TRUE(makeFolders(path.substr(0, path.rfind('/'))));
    EXPECT_TRUE(writeFile(path, bytes));
    return {urlPath, bytes.size(), packageFingerprint(bytes)};
}

// Builds a package of exactly the given size: plugin.json with the version, then a filler entry
// that takes up the rest.
std::vector<std::uint8_t> HubTest::packageOfSize(std::uint64_t size, const std::string& version) {
    const std::string json = "{\"version\": \"" + version + "\"}\n";
    std::vector<std::uint8_t> bytes;
    appendPackageHeader(bytes, 2);
    appendEntryHeader(bytes, "plugin.json", json.size());
    appendBytes(bytes, json);
    // What the filler's own header will add: 2 bytes of path length, 6 for the name "filler" and 8
    // of data length. For version "2.0" the bytes so far are 48, so fixed is 64 and a package of
    // 16781312 bytes gets 16781248 bytes of filler. Renaming the entry means changing the 6.
    const std::uint64_t fixed = bytes.size() + 2 + 6 + 8;
    EXPECT_GE(size, fixed) << "package too small for its two entries";
    // EXPECT_GE does not stop the method, and an unsigned subtraction would wrap to a huge length;
    // a size that is too small gives an empty filler instead.
    const std::uint64_t filler = size > fixed ? size - fixed : 0;
    appendEntryHeader(bytes, "filler", filler);
    bytes.resize(bytes.size() + static_cast<std::size_t>(filler), 'f');
    return bytes;
}

std::vector<std::string> HubTest::pluginLine(const std::string& id, const std::string& version,
                                             const std::string& folder, const PublishedPackage& package) {
    // The same URL, size and fingerprint fill both package places of the line, so either one leads
    // to the same bytes.
    const std::string size = std::to_string(package.size);
    return {"plugin",    id,   "instrument",        version,     folder, "",
            package.url, size, package.fingerprint, package.url, size,   package.fingerprint};
}

std::vector<std::string> HubTest::hubLine(const std::string& version, const std::string& folder,
                                          const PublishedPackage& package) {
    const std::string size = std::to_string(package.size);
    return {
        "hub", "VKhb", version, folder, package.url, size, package.fingerprint, package.url, size, package.fingerprint};
}

// Makes a built library look like a release for this test process by putting the process's public
// key in place of the built-in one. The result is returned as bytes; the library on disk stays as
// it was.
std::string HubTest::hubReleaseLibrary(const std::string& library) {
    std::string bytes = readFile(library);
    EXPECT_FALSE(bytes.empty()) << library;
    const std::string builtKeys = VESK_BUILD_MANIFEST_PUBLIC_KEY;
    // The setting may hold several keys parted by semicolons, and the first is the one looked for.
    // Without a semicolon, find() gives npos and substr() takes the whole text.
    const std::string built = "key=" + builtKeys.substr(0, builtKeys.find(';')) + "\n";
    const std::string signing = "key=" + processSigningKey().publicKeyHex() + "\n";
    const std::size_t at = bytes.find(built);
    // A shared library refers to its contents by offset, so the new text must be as long as the
    // old or everything behind it would shift. When the key line is not found, the bytes are
    // returned unchanged.
    if (at != std::string::npos) bytes.replace(at, built.size(), signing);
    return bytes;
}

std::vector<PackageFile> HubTest::hubReleaseFiles(const std::string& version, const std::string& library) {
    return {{"plugin.json", "{\"version\": \"" + version + "\"}\n"}, {"vesk_hub.so", hubReleaseLibrary(library)}};
}

// The version file is all that is written: a test can tell an update from no update by reading it
// again afterwards.
void HubTest::installOnDrive(const std::string& folder, const std::string& version) {
    ASSERT_TRUE(makeFolders(pluginFolder(folder)));
    ASSERT_TRUE(writeFile(pluginFolder(folder) + "/plugin.json", "{\"version\": \"" + version + "\"}\n"));
}

void HubTest::acceptOnDrive() { ASSERT_TRUE(writeFile(hubFolder + "/licence-accepted.txt", "accepted earlier\n")); }

void HubTest::openHub(bool turnOn) {
    ASSERT_FALSE(hubLoadedInThisProcess)
        << "each hub test needs a process of its own: run them through ctest or one at a time with --gtest_filter";
    // Set before the attempt to open, so a failed open uses up the process as well.
    hubLoadedInThisProcess = true;
    std::string error;
    mpc::testhost::OpenOptions options;
    options.turnOn = turnOn;
    ASSERT_TRUE(host.open(VESK_HUB_TESTING_LIBRARY, options, error)) << error;
    // The indices used throughout, such as kInfo or kAction, fit a library with this many
    // parameters; another count would have the tests read the wrong ones.
    ASSERT_EQ(host.parameterCount(), kParameterCount);
}

std::string HubTest::text(std::int32_t index) { return host.parameterDisplay(index); }

::testing::AssertionResult HubTest::waitText(std::int32_t index, const std::string& expected, int timeoutMs) {
    // Lives outside the lambda so that a timeout can report the last text seen, not just that the
    // wait failed.
    std::string seen;
    bool ok = mpc::testhost::HostedPlugin::waitUntil(
        [&] {
            seen = text(index);
            return seen == expected;
        },
        std::chrono::milliseconds(timeoutMs));
    if (ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "parameter " << index << " (" << host.parameterName(index) << ") shows \""
                                         << seen << "\", expected \"" << expected << "\"";
}

// The hub spreads a long message over two parameters. They are joined with one space, and an empty
// second part adds none, so tests can compare with the whole sentence.
std::string HubTest::infoMessage() {
    std::string second = text(kInfo2);
    return second.empty() ? text(kInfo) : text(kInfo) + " " + second;
}

::testing::AssertionResult HubTest::waitInfo(const std::string& message, int timeoutMs) {
    // The two parts are read one after the other, so a look may catch a new first part with an old
    // second one. Such a mixture does not match, and the wait looks again.
    std::string seen;
    bool ok = mpc::testhost::HostedPlugin::waitUntil(
        [&] {
            seen = infoMessage();
            return seen == message;
        },
        std::chrono::milliseconds(timeoutMs));
    if (ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "info shows \"" << seen << "\", expected \"" << message << "\"";
}

void HubTest::select(int row) {
    // Spreads the rows evenly over 0 to 1: the first row gives 0 and the last gives 1, which is
    // why the divisor is one less than the number of rows. With 11 rows, row 5 would give 0.5.
    host.setParameter(kPlugin, static_cast<float>(row) / static_cast<float>(knownPluginCount - 1));
}

::testing::AssertionResult HubTest::selectAndWait(int row, int timeoutMs) {
    // As on the MPC, the row is picked from the open plug-in list. The idle
    // pass that serves a selection refreshes the screen ("status" first,
    // "summary" last) and then closes the list: once both are seen, the
    // selection has been served, the start-up is over (idle passes come only
    // after it) and nothing is left to serve. Should the selection land
    // between a pass's two looks, that pass closes the list and the next one,
    // at once, refreshes: the refresh then comes after the close.
    host.setParameter(kPluginList, 1.0f);
    // Taken after the list is opened and before the row is picked, so that automation from earlier
    // actions is not searched.
    const std::size_t mark = host.automationCount();
    select(row);
    bool refreshed = false, closed = false;
    auto served = [&] {
        bool status = false;
        // Each look starts again from the mark, so the flags are cleared first. They live outside
        // the lambda for the failure message, which tells which half was missing.
        refreshed = closed = false;
        for (const auto& automation : host.automationsSince(mark)) {
            if (automation.index == kStatus) status = true;
            // The summary counts only after a status: the tail of a refresh that was already
            // running at the mark is not taken for a whole one.
            if (automation.index == kSummary && status) refreshed = true;
            if (automation.index == kPluginList && automation.value == 0.0f) closed = true;
        }
        return refreshed && closed;
    };
    if (mpc::testhost::HostedPlugin::waitUntil(served, std::chrono::milliseconds(timeoutMs)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the selection of row " << row << " was not served ("
                                         << (refreshed ? "refreshed" : "no refresh") << ", "
                                         << (closed ? "list closed" : "list still open") << ")";
}

void HubTest::installSelectedRow(int row, int timeoutMs) {
    // The action button works on the selected row, so it is pressed only once the selection has
    // been served.
    ASSERT_TRUE(selectAndWait(row));
    pressAndWait(kAction, timeoutMs);
}

void HubTest::installAllRows(int timeoutMs) { pressAndWait(kUpdateAll, timeoutMs); }

std::uint64_t HubTest::fileSize(const std::string& path) {
    struct stat info {};
    // A missing file and an empty one both give 0; where the difference matters, a test has to
    // check for the file as well.
    return ::stat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

bool HubTest::logHas(const std::string& message) {
    const std::vector<std::string> messages = logMessages();
    return std::find(messages.begin(), messages.end(), message) != messages.end();
}

// Counts finished catalogue checks by their log lines, good or bad. The notes about a key or the
// trust record share the "manifest: " prefix and are left out, or one check could count twice.
std::size_t HubTest::checkOutcomeLines() {
    std::size_t count = 0;
    for (const std::string& message : logMessages()) {
        // A retired key and an unkept trust record are told before the outcome.
        const bool told = message.rfind("manifest: key ", 0) == 0 || message.rfind("manifest: trust record", 0) == 0;
        if (!told && (message.rfind("manifest OK (", 0) == 0 || message.rfind("manifest: ", 0) == 0)) ++count;
    }
    return count;
}

::testing::AssertionResult HubTest::waitStartUpCheck(std::size_t before, int timeoutMs) {
    // The count must have grown past the one the caller took beforehand, as the log may already
    // hold outcomes of earlier checks.
    if (mpc::testhost::HostedPlugin::waitUntil([&] { return checkOutcomeLines() > before; },
                                               std::chrono::milliseconds(timeoutMs)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no check outcome in the log after " << before << ": " << logText();
}

std::string HubTest::lastLogMessage() {
    const std::vector<std::string> messages = logMessages();
    return messages.empty() ? "" : messages.back();
}

void HubTest::pressAndWait(std::int32_t button, int timeoutMs) {
    // The mark comes before the press; taken after it, a quick pass could have reset the buttons
    // already and the wait would miss it.
    const std::size_t mark = host.automationCount();
    press(button);
    ASSERT_TRUE(waitButtonsReset(mark, timeoutMs));
}

::testing::AssertionResult HubTest::waitButtonsReset(std::size_t automationMark, int timeoutMs) {
    bool ok = mpc::testhost::HostedPlugin::waitUntil(
        [&] {
            // The return of the last button in kButtons to 0 is taken as the end of a command
            // pass.
            for (const auto& automation : host.automationsSince(automationMark))
                if (automation.index == kButtons.back() && automation.value == 0.0f) return true;
            return false;
        },
        std::chrono::milliseconds(timeoutMs));
    if (!ok) return ::testing::AssertionFailure() << "no command pass ended (buttons not reset)";
    // The last button's reset says nothing about the others, so the display of each one is checked
    // too.
    for (std::int32_t button : kButtons)
        if (text(button) != "Idle")
            return ::testing::AssertionFailure() << host.parameterName(button) << " shows " << text(button);
    return ::testing::AssertionSuccess();
}

std::string HubTest::logText() { return readFile(hubFolder + "/hub_log.txt"); }

// Splits the log into lines and drops the first 21 characters of each, so tests can compare the
// message alone. A line shorter than that is kept whole.
std::vector<std::string> HubTest::logMessages() {
    std::vector<std::string> messages;
    std::string log = logText();
    std::size_t start = 0;
    while (start < log.size()) {
        std::size_t end = log.find('\n', start);
        // A last line without a line break still counts as a message.
        if (end == std::string::npos) end = log.size();
        std::string line = log.substr(start, end - start);
        messages.push_back(line.size() >= 21 ? line.substr(21) : line);
        start = end + 1;
    }
    return messages;
}

// Keeps order and repeats, so retries show: a chunk that comes whole at the third try is listed
// three times. Manifest requests are left out.
std::vector<std::string> HubTest::packageRequests() {
    std::vector<std::string> paths;
    for (const ServerRequest& request : server->requests())
        if (request.path != "/api/hub/manifest") paths.push_back(request.path);
    return paths;
}

std::vector<std::string> HubTest::installLeftovers() {
    std::vector<std::string> leftovers;
    for (const std::string& name : folderNames(pluginsFolder)) {
        // None of these endings is the tail of another, so a name is listed at most once. The size
        // test below keeps the subtraction from wrapping on names shorter than the ending.
        for (const char* ending : {".dl", ".part", ".old", ".dl.rec", ".dl.rec.new", ".part.rec", ".part.rec.new"}) {
            const std::string suffix = ending;
            if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                leftovers.push_back(name);
        }
    }
    return leftovers;
}

// Plants an interrupted download beside the plug-in's folder: the data in ".dl" and the record
// describing it in ".dl.rec". The package passed in must be the published one, since the record
// repeats its address, size and fingerprint.
void HubTest::keepDownloadOnDrive(const std::string& folder, const PublishedPackage& package,
                                  const std::vector<std::uint8_t>& bytes, std::uint64_t wholeChunks,
                                  std::uint64_t extraBytes) {
    ASSERT_FALSE(catalogueOrigin.empty()) << "start the server first";
    DownloadRecord record;
    record.url = catalogueOrigin + package.url;
    record.size = package.size;
    record.fingerprint = package.fingerprint;
    // The same chunk size publishChunkedPackage() cuts by; the two must change together.
    record.chunkSize = 16777216;
    record.wholeChunks = wholeChunks;
    // The extra bytes lie beyond what the record counts as whole, like a chunk that broke off
    // midway. The length is capped at the bytes given, so the copy cannot run past their end.
    const std::uint64_t length = std::min<std::uint64_t>(wholeBytes(record) + extraBytes, bytes.size());
    ASSERT_TRUE(
        writeFile(pluginFolder(folder) + ".dl",
                  std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length))));
    ASSERT_TRUE(writeDownloadRecord(pluginFolder(folder) + ".dl.rec", record));
}

void HubTest::setClockOffset(std::int64_t seconds) {
    // The file holds nanoseconds: an offset of 60 seconds is written as 60000000000. A negative
    // number sets the clock back.
    ASSERT_TRUE(replaceFile(work.file("clock-offset"), std::to_string(seconds * 1000000000LL) + "\n"));
}

std::string HubTest::findPresetsBackup(const std::string& displayName, std::time_t from, std::time_t to) const {
    // A backup's name carries the UTC minute it was made in, which a test knows only as a range,
    // so each minute is tried. The start is rounded down to a full minute: from 125 to 185 tries
    // 120 and 180, while starting at 125 would step to 185 and pass over no minute only by luck of
    // the range. The earliest match wins.
    for (std::time_t minute = from - from % 60; minute <= to; minute += 60) {
        std::tm utc{};
        gmtime_r(&minute, &utc);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H-%M", &utc);
        const std::string path = presetsBackupRoot() + "/" + displayName + " " + stamp;
        if (fileExists(path)) return path;
    }
    return "";
}

std::vector<std::string> HubTest::folderNames(const std::string& folder) {
    std::vector<std::string> names;
    DIR* listing = opendir(folder.c_str());
    // A folder that cannot be opened gives the same empty list as one without entries.
    if (listing == nullptr) return names;
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(listing);
    // readdir() promises no order; sorting lets tests compare whole lists, including the one from
    // installLeftovers().
    std::sort(names.begin(), names.end());
    return names;
}

std::string HubTest::folderOf(int row) { return std::string("Studio Vesk - VST - ") + knownPlugins[row].displayName; }

}  // namespace vesk::test
