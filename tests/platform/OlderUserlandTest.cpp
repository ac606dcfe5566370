// The hub as the ARM builds make it, loaded by the test host inside Debian
// 11's own userland (glibc 2.31 and its libcurl, qemu's root): a real check of
// the catalogue against the loopback server. The test host and the hub must
// both bind to that userland's C library and libcurl, not to the build
// machine's newer ones.
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/hub/HubFixture.h"
#include "tests/support/SilentNameServer.h"
#include "tests/support/TestFiles.h"

namespace vesk::test {
namespace {

// Files mapped into this process whose name contains part.
std::vector<std::string> mappedFiles(const std::string& part) {
    std::vector<std::string> files;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::string::size_type slash = line.find('/');
        if (slash == std::string::npos) continue;
        std::string file = line.substr(slash);
        if (file.find(part) != std::string::npos && (files.empty() || files.back() != file)) files.push_back(file);
    }
    return files;
}

class OlderUserlandTest : public HubTest {};

TEST_F(OlderUserlandTest, HubChecksTheCatalogueWithTheUserlandsLibcurl) {
    const char* userland = std::getenv("VESK_TEST_USERLAND");
    ASSERT_TRUE(userland != nullptr && *userland) << "VESK_TEST_USERLAND names the userland root";

    acceptOnDrive();
    startServer();
    PublishedPackage package = publishPackage("/pkg/a.vpk", {{"plugin.json", "{\"version\": \"1.0\"}"}});
    publishManifest({pluginLine(knownPlugins[0].id, "1.0", folderOf(0), package)}, "2026-11-30");
    openHub();
    ASSERT_TRUE(waitInfo("Connected to " + server->origin().substr(8)));
    ASSERT_TRUE(waitText(kSummary, "1 to install"));
    std::vector<std::string> log = logMessages();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), catalogueTaken("2026-11-30"));

    // qemu shows the files it mapped from its root under their real path.
    for (const char* library : {"libcurl.so", "libc-2.31.so"}) {
        std::vector<std::string> files = mappedFiles(library);
        ASSERT_FALSE(files.empty()) << library << " is not loaded";
        for (const std::string& file : files)
            EXPECT_EQ(file.rfind(userland, 0), 0u) << library << " comes from outside the userland: " << file;
    }
}

// libcurl 7.74 has no quick exit: the hub looks the name up itself, and a
// close while the start-up check waits for a name server that never answers
// is as quick as on a newer libcurl.
TEST_F(OlderUserlandTest, CloseDuringANameLookupIsQuickWithTheUserlandsLibcurl) {
    acceptOnDrive();
    setenv("VESK_TEST_SERVER_ORIGIN", "https://catalogue.vesk.test", 1);
    std::string error;
    const bool ran = runWithSilentNameServer(
        work.file("resolv.conf"),
        [&](int silent) {
            openHub();
            ASSERT_TRUE(waitForQuery(silent, std::chrono::seconds(60))) << "the hub never asked the name server";
            EXPECT_TRUE(threadNamed("vesk-lookup")) << "libcurl looks the name up itself";
            const auto closing = std::chrono::steady_clock::now();
            host.close();
            const auto took = std::chrono::steady_clock::now() - closing;
            EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 500)
                << "effClose during a name lookup";
        },
        error);
    ASSERT_TRUE(ran) << error;
}

// The hub's update checks its successor against the C library it runs on,
// here the userland's 2.31: a release the build machine's newer C library
// could load, but needing 2.34, is refused; one built to the floor goes in.
TEST_F(OlderUserlandTest, HubUpdateHoldsTheReleaseToTheUserlandsCLibrary) {
    ASSERT_FALSE(mappedFiles("libc-2.31.so").empty());
    const std::string good = hubReleaseLibrary();
    // The first two-digit C library version the library needs, spelt 2.34.
    std::string newer = good;
    for (std::size_t at = newer.find("GLIBC_2."); at != std::string::npos; at = newer.find("GLIBC_2.", at + 1)) {
        if (at + 11 > newer.size() || !std::isdigit(static_cast<unsigned char>(newer[at + 8])) ||
            !std::isdigit(static_cast<unsigned char>(newer[at + 9])) || newer[at + 10] != '\0')
            continue;
        newer.replace(at + 8, 2, "34");
        break;
    }
    ASSERT_NE(newer, good) << "the hub needs no two-digit C library version";

    acceptOnDrive();
    startServer();
    const std::string json = "{\"version\": \"1.3.0\"}\n";
    const std::string folder = "Studio Vesk - VST - Vesk Hub";
    publishManifest(
        {hubLine("1.3.0", folder, publishPackage("/pkg/newer", {{"plugin.json", json}, {"vesk_hub.so", newer}}))});
    openHub();
    ASSERT_TRUE(waitText(kHub, "Update 1.3.0 available"));
    ASSERT_TRUE(waitText(kAccepted, "Licence agreement accepted"));
    pressAndWait(kUpdateHub);
    EXPECT_TRUE(waitInfo("Vesk Hub 1.3.0 is not for this MPC. Nothing changed."));
    std::vector<std::string> log = logMessages();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(),
              "install Vesk Hub: not for this MPC: vesk_hub.so needs GLIBC_2.34, newer than C library 2.31");
    EXPECT_EQ(readFile(hubFolder + "/plugin.json"), "{\"name\": \"Vesk Hub\", \"version\": \"1.2.2\"}\n");

    publishManifest(
        {hubLine("1.3.0", folder, publishPackage("/pkg/good", {{"plugin.json", json}, {"vesk_hub.so", good}}))});
    pressAndWait(kCheck);
    ASSERT_TRUE(waitText(kHub, "Update 1.3.0 available"));
    pressAndWait(kUpdateHub);
    EXPECT_TRUE(waitText(kHub, "Updated: restart the MPC"));
    EXPECT_TRUE(readFile(hubFolder + "/vesk_hub.so") == good);
}

}  // namespace
}  // namespace vesk::test
