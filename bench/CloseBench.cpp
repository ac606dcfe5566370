// How long effClose takes while the hub is busy on the network: closing at
// moments spread over
//   start-up   the check for updates against a server that never answers,
//   one piece  a 32 MiB package whose transfer goes quiet halfway,
//   chunked    a package of three 16 MiB chunks whose second goes quiet,
// each from right after the start (or the press) to well into the quiet
// part. Prints one line per close and the worst figure of each scenario.
//
//   bench_close [--work DIR]
// The real vesk_hub_testing library runs in the test host against the
// loopback HTTPS test server; nothing is timed but the dispatcher's effClose.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "config/KnownPlugins.h"
#include "hub/surface/ControlSurface.h"
#include "installer/PackageWriter.h"
#include "tests/support/CatalogueServer.h"
#include "tests/support/HubTestEnvironment.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestSigningKey.h"
#include "tools/testhost/HostedPlugin.h"

namespace {

using Clock = std::chrono::steady_clock;
using vesk::test::CatalogueServer;
using vesk::test::ServerAnswer;

// Used twice in main: to size the chunked package and to cut it into the files the server hands
// out.
constexpr std::size_t kChunk = 16777216;
// Waits between the open (or the press) and the close, one close per value. The longest, 1.5 s, is
// tiny beside the 3600 s for which main makes the server stall.
const int kDelaysMs[] = {0, 5, 20, 50, 100, 200, 400, 800, 1500};

// Builds a package of roughly size bytes. The 200 bytes held back leave room for plugin.json and
// the package's own structure, so the result is only near size; callers take the real length from
// the returned vector. size must be at least 200, because the unsigned subtraction would wrap
// below that.
std::vector<std::uint8_t> packageOf(std::size_t size) {
    std::vector<std::uint8_t> filler(size - 200);
    // Keeps bits 24 to 31 of the product, so neighbouring bytes look unrelated yet each run gets
    // the same ones: i = 1 gives 158, i = 2 gives 60.
    for (std::size_t i = 0; i < filler.size(); ++i) filler[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
    std::vector<std::uint8_t> bytes = vesk::buildPackage(std::vector<vesk::PackageFile>{
        {"plugin.json", "{\"version\": \"1.0\"}\n"}, {"filler", std::string(filler.begin(), filler.end())}});
    return bytes;
}

// Gives the fields of one manifest line in their fixed order, with url, size and fingerprint
// entered twice. Size and fingerprint cover the whole package even when it is served in chunks;
// main then passes a url ending in a slash, under which the chunks lie as 0, 1 and 2. row must be
// a valid index into knownPlugins.
std::vector<std::string> pluginLine(int row, const std::string& url, const std::vector<std::uint8_t>& package) {
    const std::string size = std::to_string(package.size());
    const std::string fingerprint = vesk::packageFingerprint(package);
    return {"plugin",
            vesk::knownPlugins[row].id,
            "instrument",
            "1.0",
            std::string("Studio Vesk - VST - ") + vesk::knownPlugins[row].displayName,
            "",
            url,
            size,
            fingerprint,
            url,
            size,
            fingerprint};
}

// One situation to close in. press also decides how the server misbehaves at stalledPath: it goes
// quiet within the answer after a press, and holds back the whole answer during start-up.
struct Scenario {
    const char* name;
    bool press;  // false: close during start-up
    int row;     // the plug-in installed
    std::string stalledPath;
};

// Opens a fresh instance of the hub, brings it to the wanted moment and returns the seconds that
// host.close() alone took. A hub that cannot be opened ends the whole program with status 1.
double closeAfter(const Scenario& scenario, int delayMs, const std::string& pluginsFolder, CatalogueServer& server) {
    mpc::testhost::HostedPlugin host;
    std::string error;
    if (!host.open(VESK_HUB_LIBRARY, error)) {
        std::fprintf(stderr, "cannot open the hub: %s\n", error.c_str());
        std::exit(1);
    }
    // The press comes only after the hub shows the licence as accepted, which it can do because
    // main put licence-accepted.txt in its folder.
    if (scenario.press) {
        mpc::testhost::HostedPlugin::waitUntil(
            [&] { return host.parameterDisplay(vesk::kAccepted) == "Licence agreement accepted"; },
            std::chrono::seconds(60));
        // A parameter travels as 0 to 1, so the row is scaled by the last index: row 0 gives 0.0
        // and the last row 1.0. The cast comes first because an integer division would turn each
        // row but the last into 0.
        host.setParameter(vesk::kPlugin, static_cast<float>(scenario.row) / (vesk::knownPluginCount - 1));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the selection is served
        host.setParameter(vesk::kAction, 1.0f);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    const Clock::time_point begin = Clock::now();
    host.close();
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    host.unload();
    // Whatever this run installed goes away, so the next press again finds the plug-in missing.
    // The name has to match the folder field made by pluginLine.
    vesk::test::removeTree(pluginsFolder + "/Studio Vesk - VST - " + vesk::knownPlugins[scenario.row].displayName);
    (void)server;
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    std::string work;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--work") work = argv[i + 1];
    // Has to happen before the two TempDir objects below are created, or it could not influence
    // where they go.
    if (!work.empty()) setenv("TMPDIR", work.c_str(), 1);

    vesk::test::TempDir drive{"vesk-close-drive"};
    vesk::test::TempDir root{"vesk-close-catalogue"};
    const std::string pluginsFolder = drive.path() + "/VST2 Plugins";
    const std::string hubFolder = pluginsFolder + "/Studio Vesk - VST - Vesk Hub";
    vesk::test::makeFolders(hubFolder);
    vesk::test::writeFile(hubFolder + "/plugin.json", "{\"version\": \"1.2.2\"}\n");
    vesk::test::writeFile(hubFolder + "/licence-accepted.txt", "accepted\n");
    setenv("MPC_PLUGIN_FOLDER", hubFolder.c_str(), 1);

    CatalogueServer server(root.path());
    if (!server.isRunning()) {
        std::fprintf(stderr, "no server: %s\n", server.startError().c_str());
        return 1;
    }
    vesk::test::setHubTestEnvironment(server);

    // Paths under root mirror the paths on the server, so this file is what the url /pkg/one in
    // the manifest refers to.
    const std::vector<std::uint8_t> whole = packageOf(32 * 1048576);
    vesk::test::makeFolders(root.path() + "/pkg");
    vesk::test::writeFile(root.path() + "/pkg/one", whole);
    // Two full chunks and about 1 MiB more, which the loop below cuts into files 0, 1 and 2; min()
    // shortens the last one to what is left.
    const std::vector<std::uint8_t> parts = packageOf(2 * kChunk + 1048576);
    vesk::test::makeFolders(root.path() + "/pkg/parts");
    for (std::size_t i = 0, begin = 0; begin < parts.size(); ++i, begin += kChunk) {
        const std::size_t length = std::min(kChunk, parts.size() - begin);
        vesk::test::writeFile(root.path() + "/pkg/parts/" + std::to_string(i),
                              std::vector<std::uint8_t>(parts.begin() + static_cast<std::ptrdiff_t>(begin),
                                                        parts.begin() + static_cast<std::ptrdiff_t>(begin + length)));
    }
    // The site line needs server.origin(), so the manifest can be written only once the server
    // runs.
    std::vector<std::vector<std::string>> lines = {{"date", "2026-12-01"},
                                                   {"site", server.origin()},
                                                   pluginLine(0, "/pkg/one", whole),
                                                   pluginLine(1, "/pkg/parts/", parts)};
    vesk::test::makeFolders(root.path() + "/api/hub");
    vesk::test::writeFile(root.path() + "/api/hub/manifest",
                          vesk::test::processSigningKey().signManifest(vesk::test::manifestBody(lines)));

    ServerAnswer quiet;
    quiet.stallSeconds = 3600;
    ServerAnswer silent;
    silent.delaySeconds = 3600;
    const Scenario scenarios[] = {{"start-up", false, 0, "/api/hub/manifest"},
                                  {"one piece", true, 0, "/pkg/one"},
                                  {"chunked", true, 1, "/pkg/parts/1"}};
    double worstOfAll = 0.0;
    for (const Scenario& scenario : scenarios) {
        // The answer set for the previous scenario must go first: with the manifest still held
        // back from start-up, the hub would have no catalogue to install from.
        server.clearFaults();
        server.setAnswer(scenario.stalledPath, scenario.press ? quiet : silent);
        double worst = 0.0;
        for (int delay : kDelaysMs) {
            const double seconds = closeAfter(scenario, delay, pluginsFolder, server);
            std::printf("%-10s close %5d ms after %s: effClose took %.1f ms\n", scenario.name, delay,
                        scenario.press ? "the press" : "the open", seconds * 1000.0);
            // Shows each line at once even when the output goes to a pipe or a file.
            std::fflush(stdout);
            worst = std::max(worst, seconds);
        }
        std::printf("%-10s worst effClose %.1f ms\n", scenario.name, worst * 1000.0);
        worstOfAll = std::max(worstOfAll, worst);
    }
    std::printf("RESULT worst_close_ms=%.1f\n", worstOfAll * 1000.0);
    return 0;
}
