// The hub as the ARM builds make it, loaded by the test host inside Debian
// 11's own userland (glibc 2.31 and its libcurl, qemu's root): a real check of
// the catalogue against the loopback server. The test host and the hub must
// both bind to that userland's C library and libcurl, not to the build
// machine's newer ones.
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/hub/HubFixture.h"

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

}  // namespace
}  // namespace vesk::test
