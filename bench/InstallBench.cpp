// The install pipeline end to end: the loopback HTTPS test server serves
//   (a) one plug-in of 512 MiB as 32 chunks of 16 MiB
//   (b) the 25 known plug-ins, 2 MiB each, each in one piece
// and the real hub library, in the test host with an audio thread, installs
// them into a drive folder ("action" for (a), "updateall" for (b)). In the
// same run the standard tools do the same work from the same server: curl
// (trusting the test CA) to files, b2sum --check, tar -x of the same folders
// packed as tar files. Runs alternate between the two so that drift of the
// machine hits both alike. Also: the hub process's peak resident memory
// against an idle hub's, and the CPU time an idle hub uses.
//
//   bench_install [--runs N] [--work DIR] [--idle-seconds S] [--large]
//                 [--only a|b|idle]
// --work: where the temporary material goes (default TMPDIR or /tmp); the
// hub's drive and the tools' downloads lie there too, on one file system.
// --large adds one hub install of a 2 GiB package (128 chunks) for its
// memory figure. VESK_BENCH_HUB_LIBRARY names another build of the test
// hub to measure instead of the one built with the benchmark.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/HubRun.h"
#include "bench/InstallScenario.h"
#include "bench/NetLink.h"
#include "config/KnownPlugins.h"
#include "installer/FileHelpers.h"
#include "tests/support/CatalogueServer.h"
#include "tests/support/CuttingRelay.h"
#include "tests/support/HubTestEnvironment.h"
#include "tests/support/NginxServer.h"
#include "tests/support/ScopedMount.h"
#include "tests/support/TestSigningKey.h"

namespace bench {
namespace {

// Sizes here are counted in binary mebibytes. The literal is 64 bits wide on purpose, since 2048 *
// kMiB is 2147483648, one more than a 32-bit signed int can hold.
constexpr std::uint64_t kMiB = 1048576;
// Index into vesk::knownPlugins of the plug-in that stands for every single-package scenario. It
// is also sent to the hub as the ROW argument, so the table must reach at least to this row.
constexpr int kLargeRow = 24;

// Filled once by main and then only read. linkMegabits and roundTripMs matter to the link and
// index benchmarks, presses to the link benchmark alone, idleSeconds and large to runBenchmark.
// runs and presses are kept at 1 or more by main, so a scenario that did not fail has at least one
// figure.
struct Options {
    int runs = 3;
    double linkMegabits = 100.0;
    double roundTripMs = 40.0;
    int presses = 40;
    std::string work;
    double idleSeconds = 10.0;
    bool large = false;
    // Empty runs (a), (b) and the idle measurement. "link" and "index" are taken by main and lead
    // to other functions; "a", "b" and "idle" narrow runBenchmark.
    std::string only;
};

// One plug-in as published: its folder name, what it holds, and where.
struct Offer {
    int row = 0;
    std::string folder;
    Published package;
    std::string tarUrlPath;
    // Fingerprint of the whole tar file, used for the sums file when the tar is not served in
    // pieces. It stays empty, like tarUrlPath, for a package that has no tools side.
    std::string tarFingerprint;
    // The tar file served as consecutive pieces instead (the link scenarios).
    std::vector<std::string> tarPieceUrlPaths;
    // Runs parallel to tarPieceUrlPaths: entry i is the fingerprint of piece i, and the order is
    // that of the bytes in the tar file. Both lists must grow together, because runScenario walks
    // them with one index.
    std::vector<std::string> tarPieceFingerprints;
    FolderFigures figures;
};

// Owns the offers of one benchmark run and names the folder that the server serves. Scenarios get
// plain pointers to these offers, so the catalogue must outlive them and its vector must not grow
// once pointers are taken.
struct Catalogue {
    std::string root;
    Offer big;
    std::vector<Offer> small;
    Offer large;
};

using Figures = std::map<std::string, double>;

// Finds the running binary so that runHub can start it again as the hub's child process. readlink
// does not end its text with a zero byte, so the returned length builds the string; a failed call
// gives an empty path.
std::string selfPath() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

std::string folderName(int row) { return std::string("Studio Vesk - VST - ") + vesk::knownPlugins[row].displayName; }

// Gives both the planned size and the real text of plugin.json: planFolder counts its bytes and
// makeOffer later writes it over the generated file. As both use the same text, the package keeps
// the planned size.
std::string pluginJson(int row) {
    return std::string("{\"name\": \"") + vesk::knownPlugins[row].displayName + "\", \"version\": \"1.0.0\"}\n";
}

// Folder contents of a plug-in: its description, its library and its
// samples or presets, the last file filling the package to packageSize.
std::vector<PlannedFile> planFolder(int row, std::uint64_t packageSize) {
    // Two shapes are planned. Packages of 64 MiB or more get many 4 MiB samples; smaller ones get
    // a library of half the package and eight small presets. In both, planPackage sizes the one
    // file that takes up the rest, and an empty plan tells the caller that the contents do not
    // fit.
    const std::string name = vesk::knownPlugins[row].displayName;
    std::vector<PlannedFile> fixed = {{"plugin.json", pluginJson(row).size()}, {name + ".so", 3 * kMiB}};
    if (packageSize >= 64 * kMiB) {
        // The two sample places left out make room for the 3 MiB library, plugin.json and the
        // closing file. For 512 MiB this gives 512 / 4 - 2 = 126 samples, or 504 MiB; with the
        // library 507 MiB are fixed and about 5 MiB remain for the closing file.
        const std::uint64_t samples = packageSize / (4 * kMiB) - 2;
        for (std::uint64_t i = 1; i <= samples; ++i) {
            char path[128];
            std::snprintf(path, sizeof path, "Samples/%s %03llu.wav", name.c_str(), static_cast<unsigned long long>(i));
            fixed.push_back({path, 4 * kMiB});
        }
        return planPackage(fixed, "Samples/" + name + " Release Tails.wav", packageSize);
    }
    // Replaces the 3 MiB set above, which would not fit in a 2 MiB package. There the library
    // becomes 1 MiB and the presets take 8 * 8192 = 65536 bytes, leaving a little under 1 MiB for
    // the closing file.
    fixed[1].size = packageSize / 2;
    for (int i = 1; i <= 8; ++i) fixed.push_back({"Presets/" + name + " " + std::to_string(i) + ".fxp", 8192});
    return planPackage(fixed, "Impulses/" + name + " Room.wav", packageSize);
}

// Builds one plug-in in a source folder, publishes it as a hub package and, when asked, as a tar
// file under the same catalogue root. On failure it returns false with error set, and offer may be
// partly filled. On success offer holds all that the manifest, the tools and the later comparison
// need.
bool makeOffer(const std::string& sourceRoot, const std::string& catalogueRoot, int row, std::uint64_t size,
               const std::string& urlPath, const std::string& tarUrlPath, Offer& offer, std::string& error) {
    offer.row = row;
    offer.folder = folderName(row);
    const std::string folder = sourceRoot + "/" + offer.folder;
    const std::vector<PlannedFile> files = planFolder(row, size);
    if (files.empty()) {
        error = "package plan does not fit";
        return false;
    }
    // The number passed here depends on row and size alone, so a plug-in gets the same one in
    // every benchmark run, while the rows of one size all get different ones.
    if (!createPluginFolder(folder, files, 0x5eed0000u + static_cast<std::uint64_t>(row) * 7919 + size, error))
        return false;
    // Puts real JSON in place of the generated bytes. It has to come before measuring, publishing
    // and packing, so that the hub's package, the tar file and the expected figures all describe
    // the same contents.
    writeTextFile(folder + "/plugin.json", pluginJson(row));
    offer.figures = measureFolder(folder);
    if (!publishFolder(folder, catalogueRoot, urlPath, offer.package, error)) return false;
    // An empty tarUrlPath means that only the hub will install this package, as with the 2 GiB
    // one. No tar file is made then, which saves its time and space.
    if (!tarUrlPath.empty()) {
        if (!tarFolder(folder, catalogueRoot + tarUrlPath, error)) return false;
        offer.tarUrlPath = tarUrlPath;
        offer.tarFingerprint = fileFingerprint(catalogueRoot + tarUrlPath);
    }
    // From here on only the published copies are used, and the figures were taken above, so the
    // sources need not take up room beside the catalogue.
    removeTree(folder);
    return true;
}

// One plug-in line of the manifest as twelve fields whose meaning lies in their position. The
// version is the one pluginJson writes, the id comes from the known plug-ins table, and the
// package's path, size and fingerprint fill two groups of three fields with the same values.
std::vector<std::string> manifestLine(const Offer& offer) {
    const std::string size = std::to_string(offer.package.size);
    return {"plugin",
            vesk::knownPlugins[offer.row].id,
            "instrument",
            "1.0.0",
            offer.folder,
            "",
            offer.package.urlPath,
            size,
            offer.package.fingerprint,
            offer.package.urlPath,
            size,
            offer.package.fingerprint};
}

// Replaces the manifest with one that offers just the given plug-ins. Scenarios share one
// catalogue root and one path, so each must call this before its first hub run; otherwise the hub
// would see the offers of the scenario before. origin must be the address clients use, which is
// the relay's when there is one.
void publishManifest(const Catalogue& catalogue, const std::string& origin, const std::vector<const Offer*>& offers) {
    std::vector<std::vector<std::string>> lines = {{"date", "2026-12-01"}, {"site", origin}};
    for (const Offer* offer : offers) {
        lines.push_back(manifestLine(*offer));
        // A package without an index path gets no index line. runIndexBenchmark relies on this: it
        // clears the path in a copy of the offer and so publishes the same package bytes once with
        // and once without the index.
        if (!offer->package.indexUrlPath.empty())
            lines.push_back({"index", offer->package.urlPath, offer->package.indexUrlPath,
                             std::to_string(offer->package.indexSize), offer->package.indexFingerprint});
    }
    (void)makeFolders(catalogue.root + "/api/hub");
    // The signature covers the finished body, so nothing may be added to the lines after this. The
    // link and index benchmarks hand the matching public key to the hub through the environment.
    writeTextFile(catalogue.root + "/api/hub/manifest",
                  vesk::test::processSigningKey().signManifest(vesk::test::manifestBody(lines)));
}

// Reads the fields of the first RESULT line. "RESULT wall_s=1.5 cpu_s=0.4" gives wall_s 1.5 and
// cpu_s 0.4; a field without "=" is skipped and a value that is no number becomes 0. Without a
// RESULT line the map is empty, which callers take as failure.
Figures parseResult(const std::string& out) {
    Figures figures;
    const std::size_t at = out.find("RESULT ");
    if (at == std::string::npos) return figures;
    // The 7 skips "RESULT " with its space. If the line has no newline at its end, find returns
    // npos and substr stops at the end of the text, so the last line is still read whole.
    std::istringstream fields(out.substr(at + 7, out.find('\n', at) - at - 7));
    std::string field;
    while (fields >> field) {
        const std::size_t eq = field.find('=');
        if (eq != std::string::npos) figures[field.substr(0, eq)] = std::atof(field.c_str() + eq + 1);
    }
    return figures;
}

// Runs the hub in a process of its own; empty figures when it failed, and
// then what "info" showed in failure when it said.
Figures runHub(const std::vector<std::string>& arguments, std::string* failure = nullptr) {
    // Starts this same binary with --hub-child in front, which main recognises and passes on to
    // runHubChild. The peak memory and CPU time in the result are then the child's own, without
    // the server and relay of the parent.
    std::vector<std::string> argv = {selfPath(), "--hub-child"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const ProgramRun run = runProgram(argv);
    Figures figures = parseResult(run.out);
    const std::size_t failed = run.out.find("FAILURE ");
    // Taken from the output before the exit code is looked at, because a failing run is the one
    // that prints it. The 8 is the length of "FAILURE " with its space. Without such a line
    // *failure keeps its old value, so callers start with an empty string.
    if (failure != nullptr && failed != std::string::npos)
        *failure = run.out.substr(failed + 8, run.out.find('\n', failed) - failed - 8);
    // A non-zero exit or a missing RESULT line both count as failure and give empty figures, even
    // if some were parsed. Callers must test for empty before at(), which throws for a key that is
    // not there.
    if (run.exitCode != 0 || figures.empty()) {
        std::fprintf(stderr, "hub run failed (exit %d)\n", run.exitCode);
        return Figures();
    }
    return figures;
}

// Checks an install by its number of files and its total bytes, not by their contents. what only
// labels the message on stderr, which is printed on a mismatch alone.
bool sameFigures(const FolderFigures& seen, const FolderFigures& expected, const std::string& what) {
    if (seen.files == expected.files && seen.bytes == expected.bytes) return true;
    std::fprintf(stderr, "%s: %llu files, %llu bytes; expected %llu files, %llu bytes\n", what.c_str(),
                 static_cast<unsigned long long>(seen.files), static_cast<unsigned long long>(seen.bytes),
                 static_cast<unsigned long long>(expected.files), static_cast<unsigned long long>(expected.bytes));
    return false;
}

// Gives the smallest and largest value as text to set behind a median, with the leading space
// included: 1.2, 1.5 and 1.3 become " [1.200 .. 1.500]". A single run has no spread, so the text
// is empty and the printed line simply goes on.
std::string spread(const std::vector<double>& values) {
    if (values.size() < 2) return std::string();
    char text[64];
    std::snprintf(text, sizeof text, " [%.3f .. %.3f]", *std::min_element(values.begin(), values.end()),
                  *std::max_element(values.begin(), values.end()));
    return text;
}

// Takes a copy because it sorts, and the caller's list stays in run order. Three values give the
// middle one; four give the mean of the second and third. An empty list gives 0.0, so a median
// used as a divisor needs a list known to have entries.
double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// Each list gets one entry per run that passed its check, the hub's and the tools' apart. A side
// that fails adds nothing and sets failed. When failed is false all lists have the same length, so
// entry i of each belongs to run i.
struct ScenarioFigures {
    std::vector<double> hubSeconds, hubCommandSeconds, hubPickupSeconds, hubCpuSeconds, hubPeakKb, audioLongestUs;
    std::vector<double> toolSeconds, curlSeconds, b2sumSeconds, tarSeconds, toolCpuSeconds, toolPeakKb;
    std::vector<double> hubDriveBytes, toolDriveBytes, toolSyncSeconds;
    std::vector<double> hubConnections, toolConnections;  // through the relay, when there is one
    // Total size of the folders one run should install. It turns CPU seconds and written bytes
    // into figures per byte, so that scenarios of different sizes can be compared.
    double installedBytes = 0.0;
    // The machine around the runs: load averages before and after, and the
    // CPU that processes other than the benchmark's own used meanwhile.
    std::string loadBefore, loadAfter;
    double loadBeforeOneMinute = 0.0;
    // Average number of cores kept busy by processes that are not the benchmark's, over the whole
    // scenario. 0.5 means half a core all the time.
    double othersCores = 0.0;
    bool failed = false;
};

// Where the scenario's files come from: the server's origin (as clients
// reach it) and its process.
struct Source {
    // In the link scenarios this is the relay's address and not nginx's, so that both sides pay
    // for the same round trip.
    std::string origin;
    // Needed only to subtract the server's CPU time from the machine's; ownCpuSeconds sums the
    // process tree below it.
    pid_t pid = 0;
    const vesk::test::CuttingRelay* relay = nullptr;  // counts the connections when there is one
    std::string url(const std::string& path) const { return origin + path; }
};

// The benchmark's own CPU so far: this process, its reaped children (hub
// runs and tools) and the server.
double ownCpuSeconds(const Source& server) {
    // Only the difference between two calls has a meaning. A child's time enters the second term
    // once it has been waited for, so both readings are taken while no hub or tool is running.
    return processCpuSeconds() + childrenCpuSeconds() + processTreeCpuSeconds(server.pid);
}

// One scenario: hub and tools alternately, runs times each.
ScenarioFigures runScenario(const std::string& name, const Options& options, const std::string& work,
                            const std::vector<std::string>& hubArguments, const std::vector<const Offer*>& offers,
                            const Source& server) {
    // Prepares the tools' lists and the expected totals once, then lets hub and tools take turns
    // on fresh folders, and at the end works out how busy the rest of the machine was. The first
    // failed or wrong install ends the scenario, and its figures up to then are returned with
    // failed set.
    ScenarioFigures result;
    const std::string hubDrive = work + "/hub-drive";
    const std::string toolDrive = work + "/tool-drive";
    const std::string downloads = work + "/downloads";
    const std::string sums = work + "/sums.b2";

    std::vector<std::string> urls, files;
    std::string sumsText;
    FolderFigures expected;
    bool pieces = false;
    for (const Offer* offer : offers) {
        // Adds one URL, one target file and one sum line for each piece, in order, since the
        // pieces make up a single tar file. An offer without pieces adds its whole tar below
        // instead. urls and files must stay in step, because entry i of one is saved as entry i of
        // the other.
        for (std::size_t i = 0; i < offer->tarPieceUrlPaths.size(); ++i) {
            pieces = true;
            urls.push_back(server.url(offer->tarPieceUrlPaths[i]));
            files.push_back(downloads + "/" + vesk::knownPlugins[offer->row].id + ".tar." + std::to_string(i));
            // b2sum --check expects the digest, two spaces and the file's name on each line. The
            // name is the full download path, so the check does not depend on the current folder.
            sumsText += offer->tarPieceFingerprints[i] + "  " + files.back() + "\n";
        }
        if (offer->tarPieceUrlPaths.empty()) {
            urls.push_back(server.url(offer->tarUrlPath));
            files.push_back(downloads + "/" + vesk::knownPlugins[offer->row].id + ".tar");
            sumsText += offer->tarFingerprint + "  " + files.back() + "\n";
        }
        // The totals cover all offers of the scenario and serve both sides: what the hub installs
        // and what tar unpacks must each add up to them.
        expected.files += offer->figures.files;
        expected.bytes += offer->figures.bytes;
    }
    writeTextFile(sums, sumsText);
    result.installedBytes = static_cast<double>(expected.bytes);
    result.loadBefore = loadAverages();
    result.loadBeforeOneMinute = loadAverageOneMinute();
    // The three clocks are read next to each other, after the sums file is written, so that they
    // cover nearly the same stretch of time as the runs. The end readings below belong to the same
    // three.
    const double busyBefore = machineBusySeconds();
    const double ownBefore = ownCpuSeconds(server);
    const double wallBefore = monotonicSeconds();

    for (int run = 0; run < options.runs && !result.failed; ++run) {
        for (int side = 0; side < 2 && !result.failed; ++side) {
            // Swaps the order every run: run 0 has the hub first, run 1 the tools, run 2 the hub
            // again, so four runs go hub, tools, tools, hub, hub, tools, tools, hub. Neither side
            // is always the one that follows the other.
            const bool hubTurn = (side == 0) == (run % 2 == 0);
            // Each run starts with nothing left to write back: the hub's
            // drive sync must not pay for the catalogue just made, or for
            // the other side's files.
            ::sync();
            // The relay counts connections from its start, so the count before a turn is
            // subtracted to get the turn's own. Without a relay both readings are 0 and so is the
            // result.
            const std::size_t connectionsBefore = server.relay != nullptr ? server.relay->connections() : 0;
            auto connections = [&] {
                return static_cast<double>((server.relay != nullptr ? server.relay->connections() : 0) -
                                           connectionsBefore);
            };
            if (hubTurn) {
                // The hub must find an empty drive each time; a folder left from an earlier run
                // would no longer make this a fresh install.
                removeTree(hubDrive);
                std::vector<std::string> arguments = hubArguments;
                // The hub's child wants the drive right after the mode, so {"install-one", "24",
                // "X installed."} becomes {"install-one", drive, "24", "X installed."}.
                // hubArguments must therefore hold at least the mode.
                arguments.insert(arguments.begin() + 1, hubDrive);
                const Figures hub = runHub(arguments);
                FolderFigures installed;
                for (const Offer* offer : offers) {
                    // Only the offered folders are measured, so other things the hub keeps on its
                    // drive do not count. A folder that was not installed leaves the totals too
                    // small and fails the check.
                    const FolderFigures one = measureFolder(hubDrive + "/VST2 Plugins/" + offer->folder);
                    installed.files += one.files;
                    installed.bytes += one.bytes;
                }
                // Comes after measuring and before the check, so the drive is cleared away on a
                // failed run as well.
                removeTree(hubDrive);
                // The empty test has to come first: the at() calls below depend on it, and a hub
                // run that failed is not also reported as having the wrong sizes.
                if (hub.empty() || !sameFigures(installed, expected, name + ": the hub's install")) {
                    result.failed = true;
                    break;
                }
                result.hubSeconds.push_back(hub.at("wall_s"));
                result.hubCommandSeconds.push_back(hub.at("command_s"));
                result.hubPickupSeconds.push_back(hub.at("pickup_s"));
                result.hubCpuSeconds.push_back(hub.at("cpu_s"));
                result.hubPeakKb.push_back(hub.at("hwm_end_kb"));
                result.audioLongestUs.push_back(hub.at("audio_longest_us"));
                result.hubDriveBytes.push_back(hub.at("drive_bytes"));
                result.hubConnections.push_back(connections());
                std::printf("  %s run %d hub:   %.3f s (worker took it after %.3f s), cpu %.2f s, VmHWM %.1f MiB\n",
                            name.c_str(), run + 1, hub.at("wall_s"), hub.at("pickup_s"), hub.at("cpu_s"),
                            hub.at("hwm_end_kb") / 1024.0);
            } else {
                // Both folders start empty, so neither old downloads nor unpacked files can make
                // up for something the tools did not fetch this time.
                removeTree(toolDrive);
                removeTree(downloads);
                (void)makeFolders(toolDrive + "/VST2 Plugins");
                (void)makeFolders(downloads);
                // Does the same work from the same server. pieces tells it that the files are
                // parts of one tar file and not one tar file each. The folder it unpacks into has
                // the same layout as the hub's drive, so both sides are measured alike.
                const ToolRun tools = runStandardTools(urls, files, vesk::test::CatalogueServer::caBundlePath(), sums,
                                                       toolDrive + "/VST2 Plugins", pieces);
                FolderFigures extracted;
                for (const Offer* offer : offers) {
                    const FolderFigures one = measureFolder(toolDrive + "/VST2 Plugins/" + offer->folder);
                    extracted.files += one.files;
                    extracted.bytes += one.bytes;
                }
                removeTree(toolDrive);
                removeTree(downloads);
                if (!tools.ok) std::fprintf(stderr, "%s: %s\n", name.c_str(), tools.failure.c_str());
                // Files of the right sizes are not enough on this side: a failed step, such as a
                // checksum that does not match, also fails the run.
                if (!tools.ok || !sameFigures(extracted, expected, name + ": the tools' install")) {
                    result.failed = true;
                    break;
                }
                result.toolSeconds.push_back(tools.seconds);
                result.curlSeconds.push_back(tools.curlSeconds);
                result.b2sumSeconds.push_back(tools.b2sumSeconds);
                result.tarSeconds.push_back(tools.tarSeconds);
                result.toolCpuSeconds.push_back(tools.cpuSeconds);
                result.toolPeakKb.push_back(static_cast<double>(tools.peakRssKilobytes));
                result.toolDriveBytes.push_back(static_cast<double>(tools.driveBytes));
                // Kept apart from toolSeconds, so that printScenario can show the tools both with
                // and without making their files durable.
                result.toolSyncSeconds.push_back(tools.syncSeconds);
                result.toolConnections.push_back(connections());
                std::printf(
                    "  %s run %d tools: %.3f s (curl %.3f, b2sum %.3f, tar %.3f), cpu %.2f s; then sync -f "
                    "%.3f s\n",
                    name.c_str(), run + 1, tools.seconds, tools.curlSeconds, tools.b2sumSeconds, tools.tarSeconds,
                    tools.cpuSeconds, tools.syncSeconds);
            }
            // Shows progress after each turn even when stdout goes to a file or a pipe, where the
            // library would otherwise hold the text back.
            std::fflush(stdout);
        }
    }
    const double wall = monotonicSeconds() - wallBefore;
    // What the machine spent less what the benchmark itself spent. With 150 busy CPU seconds, 120
    // of them our own, over 60 s of wall time, others have 30 and othersCores becomes 30 / 60 =
    // 0.5.
    const double others = (machineBusySeconds() - busyBefore) - (ownCpuSeconds(server) - ownBefore);
    // The two counters are not read at the same instant, so the difference can come out slightly
    // below zero; that is reported as 0.
    result.othersCores = wall > 0.0 && others > 0.0 ? others / wall : 0.0;
    result.loadAfter = loadAverages();
    return result;
}

// Prints one scenario for people and then the same medians as a SUMMARY line whose names begin
// with key. A failed scenario prints only that it failed, even if some runs passed, so its partial
// medians are not mistaken for a result. That early return also keeps the divisions below away
// from empty lists.
void printScenario(const std::string& key, const std::string& title, const ScenarioFigures& f) {
    if (f.failed || f.hubSeconds.empty() || f.toolSeconds.empty()) {
        std::printf("%s: FAILED\n", title.c_str());
        std::printf("SUMMARY %s_failed=1\n", key.c_str());
        return;
    }
    const double hub = median(f.hubSeconds);
    const double tools = median(f.toolSeconds);
    std::printf("%s (medians of %zu runs)\n", title.c_str(), f.hubSeconds.size());
    std::printf("  hub:   %8.3f s%s from the press (worker picked it up after %.3f s, command %.3f s), cpu %.2f s\n",
                hub, spread(f.hubSeconds).c_str(), median(f.hubPickupSeconds), median(f.hubCommandSeconds),
                median(f.hubCpuSeconds));
    std::printf("  tools: %8.3f s%s (curl %.3f, b2sum %.3f, tar %.3f), cpu %.2f s\n", tools,
                spread(f.toolSeconds).c_str(), median(f.curlSeconds), median(f.b2sumSeconds), median(f.tarSeconds),
                median(f.toolCpuSeconds));
    // This and the other ratios divide one median by another; they are not medians of the ratios
    // of single runs.
    const double cpuRatio = median(f.hubCpuSeconds) / median(f.toolCpuSeconds);
    // Bytes sent towards the drive for each byte that ends up installed. 1.0 means everything was
    // written once; 512 MiB installed with 1024 MiB written gives 2.0.
    const double hubDrive = median(f.hubDriveBytes) / f.installedBytes;
    const double toolDrive = median(f.toolDriveBytes) / f.installedBytes;
    // Our own runs keep about two threads busy on their own; anything else
    // that runs meanwhile queues for a core and stretches the wall times of
    // whichever side it meets.
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    // Either sign is enough. On 8 cores a load average of 9 before the start counts, and so do 0.6
    // cores used by others during the runs. The load average afterwards is only printed, because
    // it contains the benchmark's own work.
    const bool busy = f.loadBeforeOneMinute > static_cast<double>(cores) || f.othersCores > 0.5;
    // Dividing by the bytes installed makes CPU costs comparable between scenarios of different
    // sizes: 0.537 s for 536870912 bytes is about 1.00 ns per byte.
    std::printf(
        "  hub/tools: %.3f (from the press), %.3f (command only); CPU %.3f (%.2f ns per byte installed, "
        "tools %.2f ns)\n",
        hub / tools, median(f.hubCommandSeconds) / tools, cpuRatio, 1e9 * median(f.hubCpuSeconds) / f.installedBytes,
        1e9 * median(f.toolCpuSeconds) / f.installedBytes);
    // The hub makes its files durable before it reports success; tar does
    // not. For comparison only: the tools followed by a sync of the drive.
    std::printf("  tools and then sync -f of the drive: %.3f s; hub/that: %.3f\n", tools + median(f.toolSyncSeconds),
                hub / (tools + median(f.toolSyncSeconds)));
    std::printf(
        "  written towards the drive per byte installed: hub %.3f, tools %.3f (write_bytes less "
        "cancelled_write_bytes)\n",
        hubDrive, toolDrive);
    std::printf("  machine: load average %s before, %s after; other processes used %.2f of %ld cores meanwhile\n",
                f.loadBefore.c_str(), f.loadAfter.c_str(), f.othersCores, cores);
    if (busy)
        std::printf(
            "  NOTE: the machine was busy (a load average above %ld cores before, or other processes using "
            "more than half a core): the wall-time ratios mean little here; judge by the CPU ratio\n",
            cores);
    std::printf("  hub process VmHWM %.1f MiB; largest tool peak RSS %.1f MiB; longest audio pass %.0f us\n",
                median(f.hubPeakKb) / 1024.0, median(f.toolPeakKb) / 1024.0, median(f.audioLongestUs));
    // One line, so that a script can split it at the spaces. Each name takes key as a %s of its
    // own, so the arguments run in pairs of key and value; a new figure needs both, at the
    // matching place in the format.
    std::printf(
        "SUMMARY %s_hub_s=%.4f %s_hub_command_s=%.4f %s_tools_s=%.4f %s_ratio=%.4f %s_ratio_command=%.4f "
        "%s_hub_hwm_kb=%.0f %s_audio_longest_us=%.1f %s_hub_cpu_s=%.3f %s_tools_cpu_s=%.3f "
        "%s_cpu_ratio=%.4f %s_hub_drive_per_byte=%.4f %s_tools_drive_per_byte=%.4f %s_busy=%d "
        "%s_others_cores=%.3f\n",
        key.c_str(), hub, key.c_str(), median(f.hubCommandSeconds), key.c_str(), tools, key.c_str(), hub / tools,
        key.c_str(), median(f.hubCommandSeconds) / tools, key.c_str(), median(f.hubPeakKb), key.c_str(),
        median(f.audioLongestUs), key.c_str(), median(f.hubCpuSeconds), key.c_str(), median(f.toolCpuSeconds),
        key.c_str(), cpuRatio, key.c_str(), hubDrive, key.c_str(), toolDrive, key.c_str(), busy ? 1 : 0, key.c_str(),
        f.othersCores);
}

// Builds the packages, starts one server for all parts, and then publishes a new manifest before
// each part. The figures are collected first and the report printed at the end, because some lines
// compare parts with each other.
int runBenchmark(const Options& options) {
    // Declared before the server, which serves files from inside it, so C++ destroys it after the
    // server.
    TempFolder work("vesk-bench-install", options.work);
    if (!work.valid()) {
        std::fprintf(stderr, "cannot create a work folder\n");
        return 1;
    }
    Catalogue catalogue;
    catalogue.root = work.file("catalogue");
    const std::string sources = work.file("sources");
    (void)makeFolders(catalogue.root);
    std::string error;

    std::printf("Preparing the catalogue in %s ...\n", work.path().c_str());
    std::fflush(stdout);
    const bool wantA = options.only.empty() || options.only == "a";
    // The idle measurement needs the 25 small packages too, since the idle hub is run against the
    // manifest that offers them. With "idle" they are made, but scenario (b) itself is skipped.
    const bool wantB = options.only.empty() || options.only == "b" || options.only == "idle";
    // The trailing slash marks a path that holds numbered chunk files below it, while the small
    // packages use a path that is a single file. 512 MiB in chunks of 16 MiB are 32 files.
    if (wantA && !makeOffer(sources, catalogue.root, kLargeRow, 512 * kMiB, "/pkg/a/zephyrine/", "/tar/a/zephyrine.tar",
                            catalogue.big, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    if (wantB) {
        for (int row = 0; row < vesk::knownPluginCount; ++row) {
            Offer offer;
            const std::string id = vesk::knownPlugins[row].id;
            if (!makeOffer(sources, catalogue.root, row, 2 * kMiB, "/pkg/b/" + id + ".vpk", "/tar/b/" + id + ".tar",
                           offer, error)) {
                std::fprintf(stderr, "%s\n", error.c_str());
                return 1;
            }
            // Stores a copy. push_back may move the elements already in the vector, so the
            // pointers in smallOffers are taken only after this loop has ended.
            catalogue.small.push_back(offer);
        }
    }
    // The tar path is left empty because the tools do not take part with this package. At 2048 MiB
    // it has 2048 / 16 = 128 chunks, four times as many as (a).
    if (options.large && !makeOffer(sources, catalogue.root, kLargeRow, 2048 * kMiB, "/pkg/large/zephyrine/", "",
                                    catalogue.large, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }

    // Runs from here to the end of the function. Manifests are written under its root while it
    // runs, so it needs no restart between the parts.
    vesk::test::CatalogueServer server(catalogue.root);
    if (!server.isRunning()) {
        std::fprintf(stderr, "the catalogue server did not start: %s\n", server.startError().c_str());
        return 1;
    }
    // Has to come before the first runHub, because the hub's processes get their settings from the
    // environment they are started with.
    vesk::test::setHubTestEnvironment(server);

    const std::string displayName = vesk::knownPlugins[kLargeRow].displayName;
    ScenarioFigures a, b;
    if (wantA) {
        publishManifest(catalogue, server.origin(), {&catalogue.big});
        std::printf("(a) one plug-in of 512 MiB in 32 chunks\n");
        // The last argument is the text "info" must end with for the run to count as a success, so
        // it has to match the hub's own wording. runScenario puts the drive in after the mode.
        a = runScenario("(a)", options, work.path(),
                        {"install-one", std::to_string(kLargeRow), displayName + " installed."}, {&catalogue.big},
                        Source{server.origin(), server.pid()});
    }
    std::vector<const Offer*> smallOffers;
    for (const Offer& offer : catalogue.small) smallOffers.push_back(&offer);
    if (wantB && options.only != "idle") {
        publishManifest(catalogue, server.origin(), smallOffers);
        std::printf("(b) 25 plug-ins of 2 MiB, each in one piece\n");
        // The number in the expected text is written out, so it has to change together with the
        // number of rows in the known plug-ins table.
        b = runScenario("(b)", options, work.path(), {"install-all", "25 plugin(s) installed."}, smallOffers,
                        Source{server.origin(), server.pid()});
    }

    Figures idle;
    if (wantB) {
        // Needed even though (b) publishes the same offers, because with only "idle" that part did
        // not run.
        publishManifest(catalogue, server.origin(), smallOffers);
        const std::string drive = work.file("idle-drive");
        std::printf("Idle hub, %.0f s ...\n", options.idleSeconds);
        std::fflush(stdout);
        idle = runHub({"idle", drive, std::to_string(options.idleSeconds)});
        removeTree(drive);
    }

    Figures large;
    if (options.large) {
        publishManifest(catalogue, server.origin(), {&catalogue.large});
        const std::string drive = work.file("large-drive");
        std::printf("Hub install of 2 GiB in 128 chunks ...\n");
        std::fflush(stdout);
        // Calls the hub directly and not through runScenario, so the drive is already in its place
        // after the mode. One run is enough here, as the figure wanted is the peak memory.
        large = runHub({"install-one", drive, std::to_string(kLargeRow), displayName + " installed."});
        const FolderFigures installed = measureFolder(drive + "/VST2 Plugins/" + catalogue.large.folder);
        removeTree(drive);
        // An install of the wrong size is turned into empty figures, so that the report and the
        // exit code below need to test only one thing.
        if (!large.empty() && !sameFigures(installed, catalogue.large.figures, "2 GiB install")) large.clear();
    }

    std::printf("\n==== Install benchmark ====\n");
    if (wantA) printScenario("a", "(a) one plug-in of 512 MiB in 32 chunks", a);
    if (wantB && options.only != "idle") printScenario("b", "(b) 25 plug-ins of 2 MiB in one piece", b);
    if (!idle.empty()) {
        const double idleHwm = idle.at("hwm_kb");
        std::printf("Idle hub: cpu %.4f s in %.2f s = %.4f %% of one core; VmHWM %.1f MiB, VmRSS %.1f MiB\n",
                    idle.at("cpu_s"), idle.at("wall_s"), idle.at("core_percent"), idleHwm / 1024.0,
                    idle.at("rss_kb") / 1024.0);
        std::printf("SUMMARY idle_core_percent=%.4f idle_hwm_kb=%.0f\n", idle.at("core_percent"), idleHwm);
        // Takes the highest peak of all the runs and not the median, as this is a figure for the
        // worst case. It can be printed only when both (a) and the idle hub were measured.
        if (wantA && !a.failed && !a.hubPeakKb.empty()) {
            const double above = *std::max_element(a.hubPeakKb.begin(), a.hubPeakKb.end()) - idleHwm;
            std::printf("(a) peak above the idle hub's: %.1f MiB (largest of the runs)\n", above / 1024.0);
            std::printf("SUMMARY a_peak_above_idle_kb=%.0f\n", above);
        }
        if (!large.empty()) {
            const double above = large.at("hwm_end_kb") - idleHwm;
            std::printf("2 GiB install: %.3f s, VmHWM %.1f MiB, %.1f MiB above the idle hub's\n", large.at("wall_s"),
                        large.at("hwm_end_kb") / 1024.0, above / 1024.0);
            std::printf("SUMMARY large_s=%.3f large_peak_above_idle_kb=%.0f\n", large.at("wall_s"), above);
        }
    }
    std::fflush(stdout);
    server.stop();
    // Only parts that were asked for can fail the benchmark. Empty figures stand for failure with
    // the idle hub and the 2 GiB install, while the scenarios carry a flag of their own.
    const bool failed = (wantA && a.failed) || (wantB && options.only != "idle" && b.failed) ||
                        (wantB && idle.empty()) || (options.large && large.empty());
    return failed ? 1 : 0;
}

// (c), (d) and (e) over a link like a home network: the hub and the tools in
// a network namespace of their own, nginx in another behind a veth pair
// limited to linkMegabits each way, and between them a relay in the
// client's namespace that holds each direction's bytes for half the round
// trip and makes the cut of (d). The clients reach the relay at
// https://localhost:<port>, so the test CA's certificate matches, and TLS
// runs end to end to nginx.
int runLinkBenchmark(const Options& options) {
    // The order of the steps matters: the catalogue is finished first, nginx is started in the
    // server's namespace, then this process goes over to the client's, and only then come the
    // relay, the hub and the tools.
    TempFolder work("vesk-bench-link", options.work);
    if (!work.valid()) {
        std::fprintf(stderr, "cannot create a work folder\n");
        return 1;
    }
    Catalogue catalogue;
    catalogue.root = work.file("catalogue");
    (void)makeFolders(catalogue.root);
    std::string error;
    std::printf("Preparing the catalogue in %s ...\n", work.path().c_str());
    std::fflush(stdout);
    Offer offer;
    if (!makeOffer(work.file("sources"), catalogue.root, kLargeRow, 128 * kMiB, "/pkg/c/zephyrine/",
                   "/tar/c/zephyrine.tar", offer, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // The tools fetch the tar file in as many pieces as the hub's package
    // has chunks, all in one curl command.
    const int chunks = static_cast<int>((offer.package.size + 16 * kMiB - 1) / (16 * kMiB));
    // splitFile gives paths on disk; cutting off the catalogue root leaves the path the server
    // knows, beginning with "/tar/c/". Each fingerprint is taken from the piece itself, so the
    // tools check every download separately.
    for (const std::string& piece : splitFile(catalogue.root + offer.tarUrlPath, chunks)) {
        offer.tarPieceUrlPaths.push_back(piece.substr(catalogue.root.size()));
        offer.tarPieceFingerprints.push_back(fileFingerprint(piece));
    }
    // Also catches an empty list. Without this check runScenario would take the offer as one
    // without pieces and fetch the tar file whole, over a single transfer, which is no fair match
    // for the hub's chunks.
    if (static_cast<int>(offer.tarPieceUrlPaths.size()) != chunks) {
        std::fprintf(stderr, "cannot split the tar file\n");
        return 1;
    }

    // Must be up before nginx starts, which listens on the server's address and is launched inside
    // the server's namespace.
    NetLink link(options.linkMegabits);
    if (!link.ok()) {
        std::fprintf(stderr, "cannot build the link: %s\n", link.error().c_str());
        return 1;
    }
    vesk::test::NginxOptions nginxOptions;
    nginxOptions.listenAddress = NetLink::serverAddress();
    // Put in front of nginx's own command line, so nginx alone runs in the server's namespace
    // while this process stays where it is.
    nginxOptions.launcher = {"ip", "netns", "exec", link.serverNamespace()};
    vesk::test::NginxServer nginx(catalogue.root, nginxOptions);
    if (!nginx.isRunning()) {
        std::fprintf(stderr, "nginx did not start: %s\n", nginx.startError().c_str());
        return 1;
    }
    // What is started after this belongs to the client's side and reaches nginx only over the
    // limited link. nginx is already running on the other side and is not affected.
    if (!link.enterClient()) {
        std::fprintf(stderr, "%s\n", link.error().c_str());
        return 1;
    }
    // The relay holds bytes for half the round trip in each direction and takes seconds: 40 ms /
    // 2000 is 0.020 s one way, 0.040 s there and back.
    vesk::test::CuttingRelay relay(NetLink::serverAddress(), nginx.port(), options.roundTripMs / 2000.0);
    if (!relay.isRunning()) {
        std::fprintf(stderr, "the relay did not start: %s\n", relay.startError().c_str());
        return 1;
    }
    // The hub's processes inherit these three: where the server is, which CA to accept and which
    // key must have signed the manifest. The origin is the relay's, so no hub run goes round the
    // delay.
    setenv("VESK_TEST_SERVER_ORIGIN", relay.origin().c_str(), 1);
    setenv("VESK_TEST_CA_BUNDLE", vesk::test::NginxServer::caBundlePath().c_str(), 1);
    setenv("VESK_TEST_MANIFEST_PUBLIC_KEY", vesk::test::processSigningKey().publicKeyHex().c_str(), 1);
    publishManifest(catalogue, relay.origin(), {&offer});
    const Source source{relay.origin(), nginx.pid(), &relay};
    std::printf(
        "Link: %.0f Mbit/s each way (tc tbf on a veth pair between namespaces %s and %s), round trip "
        "%.0f ms (relay); nginx %s:%d, clients use %s\n",
        options.linkMegabits, link.clientNamespace().c_str(), link.serverNamespace().c_str(), options.roundTripMs,
        NetLink::serverAddress(), nginx.port(), relay.origin().c_str());

    const std::string displayName = vesk::knownPlugins[kLargeRow].displayName;
    // Written without a drive, since runScenario and the loop of (d) each put their own in after
    // the mode.
    const std::vector<std::string> install = {"install-one", std::to_string(kLargeRow), displayName + " installed."};
    std::printf("(c) one plug-in of 128 MiB in %d chunks\n", chunks);
    std::fflush(stdout);
    const ScenarioFigures c = runScenario("(c)", options, work.path(), install, {&offer}, source);

    // (d): the hub alone, its transfer cut once half way through the bytes
    // the relay passes to it (the start-up check's few kilobytes included).
    std::printf("(d) the same, the transfer cut once half way\n");
    std::fflush(stdout);
    std::vector<double> cutSeconds;
    // Stays empty as long as every run of (d) succeeds; the report below uses that to choose
    // between the figures and the failure text.
    std::string cutFailure;
    for (int run = 0; run < options.runs; ++run) {
        const std::string drive = work.file("hub-drive");
        removeTree(drive);
        ::sync();
        std::vector<std::string> arguments = install;
        arguments.insert(arguments.begin() + 1, drive);
        // Set before the hub starts and anew for every run, because clearFaults takes it away
        // again. For this package it is 64 MiB of the 128.
        relay.cutAfterTotal(offer.package.size / 2);
        const std::size_t cutsBefore = relay.cuts();
        const std::size_t connectionsBefore = relay.connections();
        std::string failure;
        const Figures hub = runHub(arguments, &failure);
        // cuts() goes on counting over all runs, so the count from before the run tells whether
        // this run had exactly one cut.
        const bool cut = relay.cuts() == cutsBefore + 1;
        // Nothing may stay armed for the next run or for the button presses of (e), which use the
        // same relay.
        relay.clearFaults();
        const FolderFigures installed = measureFolder(drive + "/VST2 Plugins/" + offer.folder);
        removeTree(drive);
        if (!cut) std::printf("  (d) run %d: the relay made no cut\n", run + 1);
        if (hub.empty() || !sameFigures(installed, offer.figures, "(d): the hub's install")) {
            // Prefers the hub's own words from "info". If the child ended without a FAILURE line,
            // or the files do not add up, a general text stands in, so cutFailure is not empty
            // after a failed run.
            cutFailure = failure.empty() ? std::string("the install failed") : failure;
            std::printf("  (d) run %d hub: FAILED: \"%s\"\n", run + 1, cutFailure.c_str());
            break;
        }
        cutSeconds.push_back(hub.at("wall_s"));
        std::printf("  (d) run %d hub: %.3f s, %zu TLS connections\n", run + 1, hub.at("wall_s"),
                    relay.connections() - connectionsBefore);
        std::fflush(stdout);
    }

    std::printf("(e) press to command start, %d presses of \"check\"\n", options.presses);
    std::fflush(stdout);
    const std::string pressDrive = work.file("press-drive");
    // Uses a drive of its own and installs nothing. The result has the keys presses, median_ms,
    // p95_ms, max_ms and min_ms, which the report reads with at().
    const Figures presses = runHub({"presses", pressDrive, std::to_string(options.presses)});
    removeTree(pressDrive);

    std::printf("\n==== Link benchmark: %.0f Mbit/s, %.0f ms round trip ====\n", options.linkMegabits,
                options.roundTripMs);
    printScenario("c", "(c) 128 MiB in 8 chunks over the link", c);
    if (!c.hubConnections.empty() && !c.toolConnections.empty())
        std::printf("  TLS connections per run: hub %.0f (its start-up check included), curl %.0f\n",
                    median(c.hubConnections), median(c.toolConnections));
    // 0.0 means that (c) gave no hub figures. The two ratios below test for it and print 0 instead
    // of dividing by zero.
    const double uncut = c.hubSeconds.empty() ? 0.0 : median(c.hubSeconds);
    if (cutFailure.empty() && !cutSeconds.empty()) {
        const double cutMedian = median(cutSeconds);
        std::printf("(d) cut once half way: hub %.3f s%s = %.3f x the uncut %.3f s\n", cutMedian,
                    spread(cutSeconds).c_str(), uncut > 0 ? cutMedian / uncut : 0.0, uncut);
        std::printf("SUMMARY d_hub_s=%.4f d_over_c=%.4f\n", cutMedian, uncut > 0 ? cutMedian / uncut : 0.0);
    } else {
        std::printf("(d) cut once half way: the hub's install FAILED: \"%s\"\n", cutFailure.c_str());
        std::printf("SUMMARY d_failed=1\n");
        // The text has spaces in it and would break the key=value form of a SUMMARY line, so it
        // gets a line with a word of its own in front.
        std::printf("DFAILURE %s\n", cutFailure.c_str());
    }
    if (!presses.empty()) {
        std::printf(
            "(e) press to \"Checking ...\" on \"info\", %.0f presses: median %.2f ms, p95 %.2f ms, "
            "max %.2f ms, min %.2f ms\n",
            presses.at("presses"), presses.at("median_ms"), presses.at("p95_ms"), presses.at("max_ms"),
            presses.at("min_ms"));
        std::printf("SUMMARY e_median_ms=%.3f e_p95_ms=%.3f e_max_ms=%.3f\n", presses.at("median_ms"),
                    presses.at("p95_ms"), presses.at("max_ms"));
    } else {
        std::printf("(e) FAILED\n");
    }
    std::fflush(stdout);
    // Stops the relay before the server it passes connections on to.
    relay.stop();
    nginx.stop();
    return c.failed || presses.empty() ? 1 : 0;
}

}  // namespace
// (f), (g) and (h): packages with an index over the link of (c). (g) a fresh
// install of 128 MiB against curl fetching the same chunk files over one
// connection; (f) an update of 512 MiB in chunks whose one 4 MiB sample and
// plugin.json changed, with the index and as today (the same package, no
// index line); (h) a 40 MiB package on a drive of little room: 30 MiB free is
// refused before a package byte, 60 MiB (room for the folder, not for a
// download beside it) installs.
int runIndexBenchmark(const Options& options) {
    // Builds three packages by hand, since makeOffer neither asks for an index nor keeps its
    // source folder. Then it sets up link, nginx and relay in the same order as runLinkBenchmark
    // and runs (g), (f) and (h), each with a manifest of its own.
    TempFolder work("vesk-bench-index", options.work);
    // The comma prints the message and then yields 1 as the return value, which keeps the many
    // early exits of this function to one statement each.
    if (!work.valid()) return std::fprintf(stderr, "cannot create a work folder\n"), 1;
    Catalogue catalogue;
    catalogue.root = work.file("catalogue");
    makeFolders(catalogue.root);
    std::string error;
    std::printf("Preparing the catalogue in %s ...\n", work.path().c_str());
    std::fflush(stdout);
    const int row = kLargeRow;
    const std::string folder = folderName(row);
    const std::string displayName = vesk::knownPlugins[row].displayName;
    const std::string sources = work.file("sources");
    // (g): 128 MiB, fresh.
    Offer fresh;
    fresh.row = row;
    fresh.folder = folder;
    const std::string freshFolder = sources + "/g/" + folder;
    // The steps run from left to right and stop at the first that fails. plugin.json is written
    // before publishing, so that package and index describe the final file. The last argument of
    // publishFolder asks for the index.
    if (!createPluginFolder(freshFolder, planFolder(row, 128 * kMiB), 0x6e770001u, error) ||
        !writeTextFile(freshFolder + "/plugin.json", pluginJson(row)) ||
        !publishFolder(freshFolder, catalogue.root, "/pkg/g/zephyrine/", fresh.package, error, true))
        return std::fprintf(stderr, "(g): %s\n", error.c_str()), 1;
    fresh.figures = measureFolder(freshFolder);
    // (f): 512 MiB, the old version and the new one.
    const std::string oldFolder = sources + "/f-old/" + folder;
    const std::string newFolder = sources + "/f-new/" + folder;
    const std::vector<PlannedFile> files = planFolder(row, 512 * kMiB);
    // The old version is not published. It stays on disk as the state that each run of (f) starts
    // from, copied to the drive as if it had been installed earlier.
    if (!createPluginFolder(oldFolder, files, 0x6e770002u, error) ||
        !writeTextFile(oldFolder + "/plugin.json", pluginJson(row)))
        return std::fprintf(stderr, "(f): %s\n", error.c_str()), 1;
    // Makes only the parent folder; the copy below creates the plug-in's folder itself.
    makeFolders(newFolder.substr(0, newFolder.rfind('/')));
    if (!vesk::copyTree(oldFolder, newFolder)) return std::fprintf(stderr, "(f): cannot copy\n"), 1;
    std::string changedSample;
    // Takes the first file of exactly 4 MiB, which is sample 001, as the library before it has 3
    // MiB. The change is thus the size of one sample and leaves the sizes of all samples as they
    // were.
    for (const PlannedFile& file : files)
        if (file.size == 4 * kMiB && changedSample.empty()) changedSample = file.path;
    // Makes other bytes under the same file name and length, using a number different from the old
    // version's. They are copied in beside the old sample and renamed over it, so the new folder
    // has no extra file.
    if (!createPluginFolder(sources + "/f-change", {{changedSample, 4 * kMiB}}, 0x6e770003u, error) ||
        !vesk::copyTree(sources + "/f-change/" + changedSample, newFolder + "/" + changedSample + ".new") ||
        ::rename((newFolder + "/" + changedSample + ".new").c_str(), (newFolder + "/" + changedSample).c_str()) != 0 ||
        !writeTextFile(newFolder + "/plugin.json",
                       std::string("{\"name\": \"") + displayName + "\", \"version\": \"1.0.0\", \"build\": 2}\n"))
        return std::fprintf(stderr, "(f): cannot change the new version %s\n", error.c_str()), 1;
    Offer update;
    update.row = row;
    update.folder = folder;
    if (!publishFolder(newFolder, catalogue.root, "/pkg/f/zephyrine/", update.package, error, true))
        return std::fprintf(stderr, "(f): %s\n", error.c_str()), 1;
    update.figures = measureFolder(newFolder);
    // A full copy that differs only in the missing index path. Both variants name the same package
    // and fingerprint, so any difference between them comes from the index.
    Offer updateToday = update;
    updateToday.package.indexUrlPath.clear();
    // The new plugin.json has the text ', "build": 2' added, which is 12 bytes, so the 16 covers
    // its growth. With the 4 MiB sample this is the least that an update has to fetch, apart from
    // the index.
    const std::uint64_t changedBytes = 4 * kMiB + pluginJson(row).size() + 16;
    // (h): 40 MiB.
    Offer room;
    room.row = row;
    room.folder = folder;
    const std::string roomFolder = sources + "/h/" + folder;
    if (!createPluginFolder(roomFolder, planFolder(row, 40 * kMiB), 0x6e770004u, error) ||
        !writeTextFile(roomFolder + "/plugin.json", pluginJson(row)) ||
        !publishFolder(roomFolder, catalogue.root, "/pkg/h/zephyrine/", room.package, error, true))
        return std::fprintf(stderr, "(h): %s\n", error.c_str()), 1;
    room.figures = measureFolder(roomFolder);
    // These two are no longer needed once published and measured. oldFolder must stay, because (f)
    // copies it to the drive before every hub run.
    removeTree(freshFolder);
    removeTree(roomFolder);

    NetLink link(options.linkMegabits);
    if (!link.ok()) return std::fprintf(stderr, "cannot build the link: %s\n", link.error().c_str()), 1;
    vesk::test::NginxOptions nginxOptions;
    nginxOptions.listenAddress = NetLink::serverAddress();
    nginxOptions.launcher = {"ip", "netns", "exec", link.serverNamespace()};
    vesk::test::NginxServer nginx(catalogue.root, nginxOptions);
    if (!nginx.isRunning()) return std::fprintf(stderr, "nginx: %s\n", nginx.startError().c_str()), 1;
    if (!link.enterClient()) return std::fprintf(stderr, "%s\n", link.error().c_str()), 1;
    vesk::test::CuttingRelay relay(NetLink::serverAddress(), nginx.port(), options.roundTripMs / 2000.0);
    if (!relay.isRunning()) return std::fprintf(stderr, "relay: %s\n", relay.startError().c_str()), 1;
    setenv("VESK_TEST_SERVER_ORIGIN", relay.origin().c_str(), 1);
    setenv("VESK_TEST_CA_BUNDLE", vesk::test::NginxServer::caBundlePath().c_str(), 1);
    setenv("VESK_TEST_MANIFEST_PUBLIC_KEY", vesk::test::processSigningKey().publicKeyHex().c_str(), 1);
    const std::vector<std::string> install = {"install-one", std::to_string(row), displayName + " installed."};
    // Adds up the body bytes of requests whose path begins with prefix, starting at entry from of
    // nginx's list. Callers note the length of the list before a hub run and so count that run
    // alone. rfind with position 0 can match only at the start of the path.
    const auto bytesServed = [&](std::size_t from, const std::string& prefix) {
        std::uint64_t bytes = 0;
        const std::vector<vesk::test::NginxRequest> requests = nginx.requests();
        for (std::size_t i = from; i < requests.size(); ++i)
            if (requests[i].path.rfind(prefix, 0) == 0) bytes += requests[i].bodyBytes;
        return bytes;
    };
    // One hub run on drive, from whatever the drive holds; empty figures on failure.
    const auto hubRun = [&](const std::string& drive, const std::vector<std::string>& arguments, std::string* failure) {
        ::sync();
        // Works on a copy, so the shared install arguments stay without a drive and can be used
        // again for the next run.
        std::vector<std::string> withDrive = arguments;
        withDrive.insert(withDrive.begin() + 1, drive);
        return runHub(withDrive, failure);
    };
    bool failed = false;

    // (g)
    publishManifest(catalogue, relay.origin(), {&fresh});
    // Filled only after both the hub and curl have succeeded in a run, so the three lists keep the
    // same length.
    std::vector<double> gHub, gCurl, gDrive;
    // Rounds up, so that a last chunk that is not full is counted: 128 MiB give 8, and one byte
    // more would give 9.
    const int chunks = static_cast<int>((fresh.package.size + 16 * kMiB - 1) / (16 * kMiB));
    for (int run = 0; run < options.runs && !failed; ++run) {
        const std::string drive = work.file("g-drive");
        removeTree(drive);
        const Figures hub = hubRun(drive, install, nullptr);
        const FolderFigures installed = measureFolder(drive + "/VST2 Plugins/" + folder);
        removeTree(drive);
        if (hub.empty() || !sameFigures(installed, fresh.figures, "(g): the hub's install")) {
            failed = true;
            break;
        }
        // All chunks go into one command, so curl can keep using one connection. --fail turns an
        // HTTP error into a non-zero exit; without it an error page would pass for a fast
        // download.
        std::vector<std::string> curl = {"curl",   "--silent", "--show-error",
                                         "--fail", "--cacert", vesk::test::NginxServer::caBundlePath()};
        // curl matches each -o with a URL in the order given, so every chunk needs its own.
        // /dev/null leaves the network time alone, without a drive on curl's side.
        for (int i = 0; i < chunks; ++i) {
            curl.push_back("-o");
            curl.push_back("/dev/null");
            curl.push_back(relay.origin() + "/pkg/g/zephyrine/" + std::to_string(i));
        }
        ::sync();
        const ProgramRun tools = runProgram(curl);
        if (tools.exitCode != 0) {
            failed = true;
            break;
        }
        gHub.push_back(hub.at("wall_s"));
        gCurl.push_back(tools.seconds);
        gDrive.push_back(hub.at("drive_bytes"));
        std::printf("  (g) run %d: hub %.3f s, %.0f bytes to the drive; curl %.3f s\n", run + 1, hub.at("wall_s"),
                    hub.at("drive_bytes"), tools.seconds);
        std::fflush(stdout);
    }

    // (f): with the index, and as today.
    std::vector<double> fHub, fToday, fFetched, fTodayFetched, fDrive, fTodayDrive, fPeak, fTodayPeak;
    for (int run = 0; run < options.runs && !failed; ++run) {
        // Both variants take their turn within each run, so a slow change of the machine touches
        // both. The manifest is published again each time, because the two differ only there.
        for (const Offer* offer : {&update, &updateToday}) {
            publishManifest(catalogue, relay.origin(), {offer});
            const std::string drive = work.file("f-drive");
            // Puts the old version in place, as the hub's install must be an update here and not a
            // fresh one. Each variant gets a new copy, since the run before has changed it.
            removeTree(drive);
            makeFolders(drive + "/VST2 Plugins");
            vesk::copyTree(oldFolder, drive + "/VST2 Plugins/" + folder);
            // Read just before the hub starts, so that requests of earlier runs stay out of the
            // count.
            const std::size_t before = nginx.requests().size();
            const Figures hub = hubRun(drive, install, nullptr);
            const FolderFigures installed = measureFolder(drive + "/VST2 Plugins/" + folder);
            removeTree(drive);
            // The new version's figures hold for both variants, which must end with the same
            // folder whatever way they took.
            if (hub.empty() || !sameFigures(installed, update.figures, "(f): the hub's update")) {
                failed = true;
                break;
            }
            // The loop goes over pointers to two named offers, so comparing the address is enough
            // to tell which lists this run's figures belong to.
            const bool indexed = offer == &update;
            const double fetched = static_cast<double>(bytesServed(before, "/pkg/f/"));
            (indexed ? fHub : fToday).push_back(hub.at("wall_s"));
            (indexed ? fFetched : fTodayFetched).push_back(fetched);
            (indexed ? fDrive : fTodayDrive).push_back(hub.at("drive_bytes"));
            (indexed ? fPeak : fTodayPeak).push_back(hub.at("hwm_end_kb"));
            std::printf("  (f) run %d %s: %.3f s, %.0f bytes fetched, %.0f bytes to the drive, VmHWM %.1f MiB\n",
                        run + 1, indexed ? "with the index" : "today", hub.at("wall_s"), fetched, hub.at("drive_bytes"),
                        hub.at("hwm_end_kb") / 1024.0);
            std::fflush(stdout);
        }
    }

    // (h): a drive of 48 MiB (tmpfs), filled to leave 30 MiB and then 60 MiB ... of 96 MiB.
    publishManifest(catalogue, relay.origin(), {&room});
    std::string hRefused, hInstalled;
    // -1 stands for a refusal that was not measured, which is different from 0 package bytes
    // served.
    double hRefusedBytes = -1;
    for (std::uint64_t freeMiB : {30, 60}) {
        const std::string drive = work.file("h-drive");
        makeFolders(drive);
        // Lives for one pass of the loop, so the second pass does not start on the first one's
        // mount. It must come before anything is written, because a mount hides what the folder
        // held until then.
        vesk::test::ScopedMount mount(drive, 96 * kMiB);
        if (!mount.mounted()) {
            failed = true;
            break;
        }
        // Comes before the filler, so that what it puts on the drive is not taken from the free
        // room afterwards. fillDrive then leaves 30 * 1048576 = 31457280 bytes in the first pass.
        prepareHubDrive(drive, true);
        vesk::test::fillDrive(drive + "/filler", freeMiB * kMiB);
        const std::size_t before = nginx.requests().size();
        std::string shown;
        // In the 30 MiB pass the hub is meant to refuse, so empty figures are the expected outcome
        // there, and shown receives what "info" said.
        const Figures hub = hubRun(drive, install, &shown);
        const FolderFigures installed = measureFolder(drive + "/VST2 Plugins/" + folder);
        if (freeMiB == 30) {
            hRefused = shown;
            hRefusedBytes = static_cast<double>(bytesServed(before, "/pkg/h/zephyrine/"));
        } else {
            // The folder must be complete as well as the run successful before this says
            // "installed". Otherwise the text from "info" is kept, and it is printed in the report
            // below.
            hInstalled = !hub.empty() && sameFigures(installed, room.figures, "(h)") ? "installed" : shown;
        }
    }

    std::printf("\n==== Index benchmark: %.0f Mbit/s, %.0f ms round trip ====\n", options.linkMegabits,
                options.roundTripMs);
    if (failed) std::printf("FAILED\n");
    // Each part is reported if it has figures, so a failure in a later part does not hide the
    // results of an earlier one.
    if (!gHub.empty()) {
        std::printf(
            "(g) fresh 128 MiB with an index: hub %.3f s%s, curl %.3f s%s: %.3f x; drive bytes %.3f x the "
            "folder\n",
            median(gHub), spread(gHub).c_str(), median(gCurl), spread(gCurl).c_str(), median(gHub) / median(gCurl),
            median(gDrive) / static_cast<double>(fresh.figures.bytes));
        std::printf("SUMMARY g_hub_s=%.4f g_curl_s=%.4f g_over_curl=%.4f g_drive_over_folder=%.4f\n", median(gHub),
                    median(gCurl), median(gHub) / median(gCurl),
                    median(gDrive) / static_cast<double>(fresh.figures.bytes));
    }
    if (!fHub.empty() && !fToday.empty()) {
        // The goal allows 2 % above the changed bytes plus the index. The 4 MiB sample alone comes
        // to 4194304 * 1.02, about 4278190 bytes. It is printed beside the measured bytes and does
        // not enter the exit code.
        const double limit = static_cast<double>(changedBytes + update.package.indexSize) * 1.02;
        std::printf(
            "(f) update of 512 MiB, one 4 MiB sample and plugin.json changed: with the index %.3f s%s, "
            "%.0f bytes fetched (goal <= %.0f), drive %.3f x the folder, VmHWM %.1f MiB; today %.3f s%s, "
            "%.0f bytes fetched, drive %.3f x, VmHWM %.1f MiB: wall %.3f x today's\n",
            median(fHub), spread(fHub).c_str(), median(fFetched), limit,
            median(fDrive) / static_cast<double>(update.figures.bytes), median(fPeak) / 1024.0, median(fToday),
            spread(fToday).c_str(), median(fTodayFetched),
            median(fTodayDrive) / static_cast<double>(update.figures.bytes), median(fTodayPeak) / 1024.0,
            median(fHub) / median(fToday));
        std::printf(
            "SUMMARY f_hub_s=%.4f f_today_s=%.4f f_over_today=%.4f f_fetched=%.0f f_fetch_limit=%.0f "
            "f_drive_over_folder=%.4f\n",
            median(fHub), median(fToday), median(fHub) / median(fToday), median(fFetched), limit,
            median(fDrive) / static_cast<double>(update.figures.bytes));
    }
    std::printf("(h) 40 MiB package, 30 MiB free: \"%s\", %.0f package bytes served; 60 MiB free: %s\n",
                hRefused.c_str(), hRefusedBytes, hInstalled.c_str());
    std::printf("SUMMARY h_refused_bytes=%.0f h_installed=%d\n", hRefusedBytes, hInstalled == "installed" ? 1 : 0);
    std::fflush(stdout);
    relay.stop();
    return failed ? 1 : 0;
}

}  // namespace bench

// The binary has two roles. --hub-child is tested before any option is read, because what follows
// it are the hub's mode and arguments, which the loop below would refuse.
int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) == "--hub-child")
        return bench::runHubChild(std::vector<std::string>(argv + 2, argv + argc));

    bench::Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // An option that needs a value but stands last matches none of the branches and ends in
        // the usage text with exit code 2, so argv is not read past its end.
        const bool hasValue = i + 1 < argc;
        // atoi gives 0 for text that is no number, and max raises that and negative numbers to 1,
        // so there is always at least one run.
        if (option == "--runs" && hasValue)
            options.runs = std::max(1, std::atoi(argv[++i]));
        else if (option == "--work" && hasValue)
            options.work = argv[++i];
        else if (option == "--idle-seconds" && hasValue)
            options.idleSeconds = std::atof(argv[++i]);
        else if (option == "--rate-mbit" && hasValue)
            options.linkMegabits = std::atof(argv[++i]);
        else if (option == "--rtt-ms" && hasValue)
            options.roundTripMs = std::atof(argv[++i]);
        else if (option == "--presses" && hasValue)
            options.presses = std::max(1, std::atoi(argv[++i]));
        else if (option == "--only" && hasValue)
            options.only = argv[++i];
        else if (option == "--large")
            options.large = true;
        else {
            std::fprintf(stderr,
                         "usage: bench_install [--runs N] [--work DIR] [--idle-seconds S] [--large] "
                         "[--only a|b|idle|link|index] [--rate-mbit M] [--rtt-ms T] [--presses N]\n");
            return 2;
        }
    }
    // "link" and "index" need network namespaces, nginx and the relay, so they run only when asked
    // for by name and are not part of the default run.
    if (options.only == "index") return bench::runIndexBenchmark(options);
    return options.only == "link" ? bench::runLinkBenchmark(options) : bench::runBenchmark(options);
}
