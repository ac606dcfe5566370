// The process running an install or an update is killed (SIGKILL) at many
// moments: while it downloads (afresh, or going on with a kept download), unpacks, backs up the old presets, swaps the
// folders or clears the old version. After every kill the plug-in folder holds
// exactly the old version or exactly the new one (or is absent with the old
// version whole beside it in ".old"), no preset of the user is lost, and the
// next install, in a fresh process, ends with exactly the new version and
// nothing left over.
//
// The kills of one round through the phases make a chain: the run after a
// kill, which goes on from what the kill left, is itself killed at the next
// phase, as long as the drive shows the run had not got there yet. Every
// chain ends with a complete install, checked; the next chain starts again
// from the old version.
//
// Each run is a child of the test process (fork, then the real library in
// the test host); the test process itself never loads the hub, so it has no
// threads when it forks. The child reports on a pipe: "P" once the download
// has begun, "D" and the final message once the command pass has ended.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>

#include "tests/hub/HubFixture.h"
#include "tests/hub/ScenarioTally.h"
#include "tests/hub/host/ToolCatalogue.h"
#include "tests/support/ExfatDrive.h"
#include "tests/support/RunProgram.h"
#include "tests/support/ScopedMount.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestSigningKey.h"
#include "tests/support/TreeSnapshot.h"

namespace vesk::test {
namespace {

constexpr int kFreshRow = 0;  // the row a fresh hub has selected

double monotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void sleepSeconds(double seconds) {
    if (seconds <= 0) return;
    timespec delay{static_cast<time_t>(seconds),
                   static_cast<long>((seconds - static_cast<double>(static_cast<time_t>(seconds))) * 1e9)};
    while (nanosleep(&delay, &delay) != 0) {
    }
}

void writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

std::string infoOf(mpc::testhost::HostedPlugin& host) {
    const std::string second = host.parameterDisplay(kInfo2);
    return second.empty() ? host.parameterDisplay(kInfo) : host.parameterDisplay(kInfo) + " " + second;
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Where a child loads the hub from.
struct HubLibrary {
    std::string path = VESK_HUB_TESTING_LIBRARY;
    // As the MPC loads it: the hub finds its folder from the library's place,
    // not from MPC_PLUGIN_FOLDER.
    bool fromItsFolder = false;
};

// A button that only starts the hub: the child reports "S", the "hub" line
// and the name of the "hub" parameter, once the start-up is over.
constexpr std::int32_t kOnlyStart = -1;

// The child's whole life: load the hub, let it start, accept the terms when
// asked to, touch the button, report, and leave without running any of the
// test process's clean-up.
[[noreturn]] void victimMain(int fd, std::int32_t button, bool acceptFirst, const HubLibrary& library) {
    using mpc::testhost::HostedPlugin;
    if (library.fromItsFolder) unsetenv("MPC_PLUGIN_FOLDER");
    HostedPlugin host;
    mpc::testhost::OpenOptions options;
    options.recordHostCalls = false;
    std::string error;
    if (!host.open(library.path, options, error)) {
        writeAll(fd, "F" + error + "\n");
        _exit(3);
    }
    // The start-up is over once "info" shows the outcome of the check.
    if (!HostedPlugin::waitUntil(
            [&] {
                const std::string info = host.parameterDisplay(kInfo);
                return !info.empty() && !startsWith(info, "Starting") && !startsWith(info, "Checking");
            },
            std::chrono::seconds(120))) {
        writeAll(fd, "Fno start-up\n");
        _exit(4);
    }
    if (button == kOnlyStart) {
        writeAll(fd, "S" + host.parameterDisplay(kHub) + "|" + host.parameterName(kHub) + "\n");
        _exit(0);
    }
    auto pressAndWait = [&](std::int32_t index, const std::function<void()>& whilePassRuns) {
        const std::size_t mark = host.automationCount();
        host.setParameter(index, 1.0f);
        whilePassRuns();
        return HostedPlugin::waitUntil(
            [&] {
                for (const auto& automation : host.automationsSince(mark))
                    if (automation.index == kUninstall && automation.value == 0.0f) return true;
                return false;
            },
            std::chrono::seconds(300));
    };
    if (acceptFirst && !pressAndWait(kAccept, [] {})) {
        writeAll(fd, "Fno accept pass\n");
        _exit(5);
    }
    const bool ended = pressAndWait(button, [&] {
        // A hub whose folder already holds the new version downloads nothing;
        // a small package may be in and unpacking before "info" is looked at.
        HostedPlugin::waitUntil(
            [&] {
                const std::string info = host.parameterDisplay(kInfo);
                return startsWith(info, "Downloading ") || startsWith(info, "Installing ") ||
                       info == "Updated: restart the MPC";
            },
            std::chrono::seconds(60));
        writeAll(fd, "P");
    });
    if (!ended) {
        writeAll(fd, "Fno end of the command pass\n");
        _exit(6);
    }
    writeAll(fd, "D" + infoOf(host) + "\n");
    _exit(0);
}

// One child running the hub, seen from the test process.
class Victim {
public:
    Victim(std::int32_t button, bool acceptFirst, const HubLibrary& library = HubLibrary()) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) return;
        std::fflush(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            close(ends[0]);
            victimMain(ends[1], button, acceptFirst, library);
        }
        close(ends[1]);
        fd_ = ends[0];
        if (pid_ < 0) close(fd_), fd_ = -1;
    }
    ~Victim() {
        kill();
        if (fd_ >= 0) close(fd_);
    }
    Victim(const Victim&) = delete;
    Victim& operator=(const Victim&) = delete;

    bool started() const { return pid_ > 0; }

    // Reads the pipe until it holds marker, the pipe ends, or the time is up.
    bool waitFor(char marker, double timeoutSeconds) {
        const double deadline = monotonicSeconds() + timeoutSeconds;
        while (!holds(marker)) {
            const double left = deadline - monotonicSeconds();
            if (left <= 0 || fd_ < 0) return false;
            pollfd item{fd_, POLLIN, 0};
            if (poll(&item, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
            if (!readSome()) return holds(marker);
        }
        return true;
    }

    // Takes what the child has written so far, without waiting; true when it holds marker.
    bool said(char marker) {
        while (fd_ >= 0) {
            pollfd item{fd_, POLLIN, 0};
            if (poll(&item, 1, 0) <= 0 || !readSome()) break;
        }
        return holds(marker);
    }

    // The child's message after "D" (the final "info"), or why it failed after "F".
    std::string message(char marker) const {
        const std::size_t at = messageAt(marker);
        if (at == std::string::npos) return "";
        const std::size_t end = said_.find('\n', at);
        return said_.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    }

    // SIGKILL and reap. True when the child was killed before it had finished its work.
    bool kill() {
        if (pid_ <= 0) return false;
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        while (fd_ >= 0 && readSome()) {
        }
        return !holds('D');
    }

    // Waits for the child's own end; its exit code, or -1.
    int finish(double timeoutSeconds) {
        if (!waitFor('\n', timeoutSeconds) && !holds('D')) return -1;
        int status = 0;
        const double deadline = monotonicSeconds() + 30;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (monotonicSeconds() > deadline) return -1;
            sleepSeconds(0.005);
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    // Where the child's message that begins with marker begins, or npos. "P"
    // stands alone; every other message runs to its newline, so a letter in
    // a message's text (the "P" of "F... VST2 Plugins/...") is no marker.
    std::size_t messageAt(char marker) const {
        for (std::size_t at = 0; at < said_.size();) {
            if (said_[at] == marker) return at;
            if (said_[at] == 'P') {
                ++at;
                continue;
            }
            const std::size_t end = said_.find('\n', at);
            if (end == std::string::npos) break;
            at = end + 1;
        }
        return std::string::npos;
    }
    // Whether the child said marker: a message's first letter, or '\n' for a whole message.
    bool holds(char marker) const {
        return marker == '\n' ? said_.find('\n') != std::string::npos : messageAt(marker) != std::string::npos;
    }

    bool readSome() {
        char buffer[4096];
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n > 0) {
            said_.append(buffer, static_cast<std::size_t>(n));
            return true;
        }
        if (n < 0 && errno == EINTR) return true;
        close(fd_);
        fd_ = -1;
        return false;
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    std::string said_;
};

// An install or update to interrupt, with the versions before and after.
struct Scenario {
    std::string name;    // for the summary line
    std::string folder;  // the plug-in folder, full path
    std::int32_t button = kAction;
    std::string doneInfo;    // "info" after a complete run
    TreeSnapshot oldTree;    // the version on the drive before
    TreeSnapshot newTree;    // the version the package holds (and what the update carries over)
    TreeSnapshot userFiles;  // files whose loss counts: presets, or the hub's own records
    bool hubOwnFolder = false;
    // Lays what an earlier, interrupted run left to go on with (a kept download), if anything.
    std::function<bool()> leftByEarlierRun;
    // Where the server pauses inside the package, so that kills land while
    // it arrives; empty when it does not.
    std::string stalledPackage;
};

class CrashConsistencyTest : public HubTest {
protected:
    void SetUp() override {
        HubTest::SetUp();
        if (HasFatalFailure()) return;
        // The drive lives in memory: thousands of small files come and go at every kill point.
        driveMount = std::make_unique<ScopedMount>(drive.path(), std::uint64_t{1} << 30);
        ASSERT_TRUE(driveMount->mounted()) << driveMount->error();
        ASSERT_TRUE(makeFolders(hubFolder));
        ASSERT_TRUE(writeFile(hubFolder + "/plugin.json", "{\"name\": \"Vesk Hub\", \"version\": \"1.2.2\"}\n"));
    }
    void TearDown() override {
        HubTest::TearDown();
        driveMount.reset();
    }

    // Fewer points under the emulator or a sanitizer, where every run is
    // several times slower; the plain native build kills at the full spread.
    static int points(int native, int slowed) { return runsSlowed() ? slowed : native; }

    static std::string blob(std::size_t size, unsigned seed) {
        std::string bytes(size, '\0');
        unsigned value = seed * 2654435761u + 1;
        for (char& c : bytes) {
            value = value * 1103515245u + 12345u;
            c = static_cast<char>(value >> 24);
        }
        return bytes;
    }

    // An old version 1.0 with many files and a large folder of the user's presets.
    static TreeSnapshot oldPluginTree(TreeSnapshot& userPresets) {
        TreeSnapshot tree;
        tree["plugin.json"] = "{\"version\": \"1.0\"}\n";
        tree["Vesk Module.so"] = blob(150000, 1);
        for (int i = 0; i < 600; ++i)
            tree["data/set" + std::to_string(i % 12) + "/sample" + std::to_string(i) + ".bin"] = blob(1500, 100 + i);
        for (int i = 0; i < 360; ++i) {
            const std::string path =
                "Presets/User " + std::to_string(i % 6) + "/Patch " + std::to_string(i) + ".preset";
            tree[path] = blob(4096 + i, 5000 + i);
            userPresets[path.substr(8)] = tree[path];
        }
        tree["Presets/Favourites.list"] = "Patch 1\nPatch 7\n";
        userPresets["Favourites.list"] = tree["Presets/Favourites.list"];
        return tree;
    }

    // The new version 2.0 as package files, many entries so that unpacking takes a while.
    static std::vector<PackageFile> newPluginFiles() {
        std::vector<PackageFile> files;
        files.push_back({"plugin.json", "{\"version\": \"2.0\"}\n"});
        files.push_back({"Vesk Module.so", blob(200000, 2)});
        for (int i = 0; i < 1200; ++i)
            files.push_back(
                {"data/set" + std::to_string(i % 16) + "/sample" + std::to_string(i) + ".bin", blob(1800, 20000 + i)});
        for (int i = 0; i < 40; ++i)
            files.push_back({"Presets/Factory/Init " + std::to_string(i) + ".preset", blob(700, 30000 + i)});
        return files;
    }

    static TreeSnapshot treeOf(const std::vector<PackageFile>& files) {
        TreeSnapshot tree;
        for (const auto& file : files) {
            tree[file.path] = file.contents;
            for (std::size_t slash = file.path.find('/'); slash != std::string::npos;
                 slash = file.path.find('/', slash + 1))
                tree[file.path.substr(0, slash) + "/"] = "";
        }
        return tree;
    }

    static TreeSnapshot withFolders(TreeSnapshot tree) { return treeOf(filesOf(tree)); }
    static std::vector<PackageFile> filesOf(const TreeSnapshot& tree) {
        std::vector<PackageFile> files;
        for (const auto& [path, contents] : tree)
            if (path.back() != '/') files.push_back({path, contents});
        return files;
    }

    // One look at the drive after a run: each tree read once, for both the
    // phase it shows and the user's files.
    struct DriveView {
        bool present = false, isFolder = false, part = false, old = false, download = false, backupsMade = false;
        // The hub keeps appending to its log: it is compared apart.
        TreeSnapshot folder;                // the plug-in folder (the hub's without its log)
        TreeSnapshot retired;               // ".old" (likewise)
        std::string folderLog, retiredLog;  // the hub's log in each, when the folder is the hub's
        std::vector<TreeSnapshot> backups;  // each presets backup
    };
    DriveView look(const Scenario& scenario) const {
        DriveView view;
        view.present = fileExists(scenario.folder);
        view.isFolder = isDir(scenario.folder);
        view.part = fileExists(scenario.folder + ".part");
        view.old = fileExists(scenario.folder + ".old");
        view.download = fileExists(scenario.folder + ".dl");
        view.backupsMade = fileExists(presetsBackupRoot());
        view.folder = snapshotTree(scenario.folder);
        if (view.old) view.retired = snapshotTree(scenario.folder + ".old");
        if (scenario.hubOwnFolder) {
            for (auto [tree, log] :
                 {std::pair{&view.folder, &view.folderLog}, std::pair{&view.retired, &view.retiredLog}}) {
                *log = (*tree)["hub_log.txt"];
                tree->erase("hub_log.txt");
                tree->erase("hub_log.txt.1");
            }
        } else {
            for (const std::string& backup : folderNames(presetsBackupRoot()))
                view.backups.push_back(snapshotTree(presetsBackupRoot() + "/" + backup));
        }
        return view;
    }

    virtual bool layOldVersion(const Scenario& scenario) {
        for (const char* suffix : {"", ".part", ".old", ".dl", ".dl.rec", ".dl.rec.new", ".part.rec", ".part.rec.new"})
            removeTree(scenario.folder + suffix);
        removeTree(presetsBackupRoot());
        if (!writeTree(scenario.folder, scenario.oldTree)) return false;
        if (scenario.leftByEarlierRun && !scenario.leftByEarlierRun()) return false;
        return !scenario.hubOwnFolder || writeFile(scenario.folder + "/hub_log.txt", originalLog);
    }

    // Bytes of the user's files found intact nowhere: not in the plug-in
    // folder, not in ".old", not in any presets backup (for the hub: its
    // terms record and the beginning of its log, in its folder or in ".old").
    std::uint64_t lostBytes(const Scenario& scenario, const DriveView& view) const {
        if (scenario.hubOwnFolder) {
            const TreeSnapshot& holder = view.isFolder ? view.folder : view.retired;
            std::uint64_t lost = bytesMissing(holder, scenario.userFiles);
            if (!startsWith(view.isFolder ? view.folderLog : view.retiredLog, originalLog)) lost += originalLog.size();
            return lost;
        }
        std::vector<TreeSnapshot> places = {subtree(view.folder, "Presets/"), subtree(view.retired, "Presets/")};
        places.insert(places.end(), view.backups.begin(), view.backups.end());
        std::uint64_t lost = 0;
        for (const auto& [path, contents] : scenario.userFiles) {
            bool kept = false;
            for (const TreeSnapshot& place : places) {
                auto found = place.find(path);
                kept = kept || (found != place.end() && found->second == contents);
            }
            if (!kept) lost += contents.size();
        }
        return lost;
    }
    std::uint64_t lostBytes(const Scenario& scenario) const { return lostBytes(scenario, look(scenario)); }

    static bool isDir(const std::string& path) {
        struct stat info;
        return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    }

    // Where the killed run was, judged from the drive; "BROKEN" when the
    // plug-in folder is neither version.
    std::string phaseAfterKill(const Scenario& scenario, const DriveView& view, std::string& detail) const {
        const TreeSnapshot& now = view.folder;
        const bool present = view.present;
        const bool part = view.part;
        const bool old = view.old;
        const bool download = view.download;
        if (present && treeDifference(now, scenario.oldTree).empty()) {
            if (old) {
                detail = "the old version and a \".old\" beside it";
                return "BROKEN";
            }
            if (part) return view.backupsMade ? "presets backup" : "unpacking";
            return download ? "downloading" : "before unpacking";
        }
        if (present && treeDifference(now, scenario.newTree).empty()) {
            if (old) return "removing the old version";
            return download || part ? "clearing up" : "finished";
        }
        if (!present) {
            const TreeSnapshot& retired = view.retired;
            if (old && treeDifference(retired, scenario.oldTree).empty()) return "between the renames";
            detail = old ? "folder absent, \".old\": " + treeDifference(retired, scenario.oldTree)
                         : "folder and \".old\" both absent";
            return "BROKEN";
        }
        detail = "against the old version: " + treeDifference(now, scenario.oldTree) +
                 "; against the new: " + treeDifference(now, scenario.newTree);
        return "BROKEN";
    }
    std::string phaseAfterKill(const Scenario& scenario, std::string& detail) const {
        return phaseAfterKill(scenario, look(scenario), detail);
    }

    // Whether a run killed in this phase left the drive for the next run of
    // its chain: the old version still in place, not yet swapped.
    static bool beforeTheSwap(const std::string& phase) {
        return phase == "before unpacking" || phase == "downloading" || phase == "unpacking" ||
               phase == "presets backup";
    }

    // The moments a run passes, in order, as the drive shows them: the
    // download begins ("P"), the staging folder appears, the presets backup
    // begins, the old version moves to ".old".
    struct Milestone {
        std::string phase;
        std::function<bool()> reached;
    };
    std::vector<Milestone> milestones(const Scenario& scenario) const {
        const std::string folder = scenario.folder;
        const std::string backups = presetsBackupRoot();
        std::vector<Milestone> list = {{"download", [] { return true; }},
                                       {"unpacking", [folder] { return fileExists(folder + ".part"); }}};
        if (!scenario.hubOwnFolder) list.push_back({"presets backup", [backups] { return fileExists(backups); }});
        list.push_back({"swap", [folder] { return fileExists(folder + ".old"); }});
        return list;
    }

    // Kills the run delay seconds after the stretch's first milestone is seen
    // (or the run ended): true when it was still working then.
    static bool killInStretch(Victim& victim, const Milestone& from, double delay) {
        const double deadline = monotonicSeconds() + 300;
        while (!from.reached() && !victim.said('D') && monotonicSeconds() < deadline) sleepSeconds(0.0002);
        sleepSeconds(delay);
        return victim.kill();
    }

    // While a run goes on to its end: when each milestone was first seen and
    // (last) when the run ended, in seconds after the call; a milestone not
    // seen gets the time of the next one.
    std::vector<double> milestoneTimes(Victim& victim, const std::vector<Milestone>& list) {
        const double begun = monotonicSeconds();
        std::vector<double> seen(list.size(), -1);
        while (!victim.said('D') && !victim.said('F') && monotonicSeconds() < begun + 300) {
            for (std::size_t i = 0; i < list.size(); ++i)
                if (seen[i] < 0 && list[i].reached()) seen[i] = monotonicSeconds() - begun;
            sleepSeconds(0.0002);
        }
        seen.push_back(monotonicSeconds() - begun);
        for (std::size_t i = seen.size() - 1; i-- > 0;)
            if (seen[i] < 0) seen[i] = seen[i + 1];
        return seen;
    }

    // One run to its end, checked: exactly the new version, nothing left
    // over, nothing of the user's lost. Answers whether all held. With
    // timeline, also when each milestone was first seen and (last) when the
    // run ended, in seconds after the download began; a milestone not seen
    // gets the time of the next one. lostAfter, if given, gets the bytes of
    // the user's found nowhere afterwards.
    bool completeRun(const Scenario& scenario, const std::string& when, std::vector<double>* timeline = nullptr,
                     std::uint64_t* lostAfter = nullptr) {
        const bool acceptFirst = !fileExists(hubFolder + "/licence-accepted.txt");
        // A hub update cut short after its swap left the new version in place:
        // the next touch fetches nothing, says so and clears what was left.
        const auto newManifest = scenario.newTree.find("plugin.json");
        const bool hubAlreadyNew = scenario.hubOwnFolder && newManifest != scenario.newTree.end() &&
                                   fileExists(scenario.folder + "/plugin.json") &&
                                   readFile(scenario.folder + "/plugin.json") == newManifest->second;
        const std::string doneInfo = hubAlreadyNew ? "Updated: restart the MPC" : scenario.doneInfo;
        Victim victim(scenario.button, acceptFirst);
        EXPECT_TRUE(victim.started());
        if (!victim.waitFor('P', 120)) {
            ADD_FAILURE() << when << ": the download did not begin: " << victim.message('F');
            return false;
        }
        if (timeline != nullptr) *timeline = milestoneTimes(victim, milestones(scenario));
        const int exitCode = victim.finish(300);
        const DriveView view = look(scenario);
        const std::string difference = treeDifference(view.folder, scenario.newTree);
        const std::vector<std::string> leftovers = installLeftovers();
        const std::uint64_t lost = lostBytes(scenario, view);
        if (lostAfter != nullptr) *lostAfter = lost;
        EXPECT_EQ(exitCode, 0) << when << ": " << victim.message('F');
        EXPECT_EQ(victim.message('D'), doneInfo) << when;
        EXPECT_EQ(difference, "") << when << ": not exactly the new version";
        EXPECT_EQ(leftovers, std::vector<std::string>{}) << when;
        EXPECT_EQ(lost, 0u) << when;
        return exitCode == 0 && victim.message('D') == doneInfo && difference.empty() && leftovers.empty() && lost == 0;
    }

    // Kills `count` runs, each at a moment inside one stretch between two
    // milestones (the stretches taken in turn, the moments spread over each
    // stretch as long as the calibration run took for it). The kills of one
    // round through the stretches make a chain: the run after a kill is the
    // next one killed, while the kill left the old version unswapped and the
    // next stretch's milestone is not on the drive yet (so that its kill
    // still lands where it is meant to). A chain ends with a complete run;
    // each of its kills counts as survived when its own check and that run's
    // held.
    void killAtSpreadMoments(const Scenario& scenario, int count) {
        ScenarioTally tally(scenario.name);
        // The pause serves the kills meant for the download; the runs killed
        // later, and the complete runs after the calibration, go without it.
        auto stallDownload = [&](bool stall) {
            if (scenario.stalledPackage.empty()) return;
            ServerAnswer answer;
            answer.stallSeconds = stall ? 0.15 : 0;
            server->setAnswer(scenario.stalledPackage, answer);
        };
        stallDownload(true);
        ASSERT_TRUE(layOldVersion(scenario));
        std::vector<double> timeline;
        ASSERT_TRUE(completeRun(scenario, "calibration run", &timeline));
        const std::vector<Milestone> list = milestones(scenario);
        const int stretches = static_cast<int>(list.size());
        const int rounds = (count + stretches - 1) / stretches;

        std::map<std::string, int> phases;
        int struck = 0;
        // The kills of the open chain: whether each one's check held, and the bytes it found lost.
        std::vector<std::pair<bool, std::uint64_t>> chain;
        std::string chainWhen;
        auto endChain = [&] {
            stallDownload(false);
            std::uint64_t lostAfterRecovery = 0;
            const bool recovered = completeRun(scenario, chainWhen + ", next install", nullptr, &lostAfterRecovery);
            for (const auto& [held, lostAfterKill] : chain)
                tally.record(held && recovered, lostAfterKill > lostAfterRecovery ? lostAfterKill : lostAfterRecovery);
            chain.clear();
        };
        for (int k = 0; k < count; ++k) {
            const int stretch = k % stretches;
            const double length = timeline[stretch + 1] - timeline[stretch];
            const double delay = length * (k / stretches + 0.5) / rounds;
            if (!chain.empty() && (stretch == 0 || list[stretch].reached())) endChain();
            if (HasFatalFailure()) return;
            const std::string when = "kill point " + std::to_string(k) + " (" + std::to_string(delay) + " s into " +
                                     list[stretch].phase + (chain.empty() ? "" : ", going on from " + chainWhen) + ")";
            SCOPED_TRACE(when);
            if (chain.empty()) {
                ASSERT_TRUE(layOldVersion(scenario));
            }
            stallDownload(stretch == 0);
            bool killedWhileWorking = false;
            {
                Victim victim(scenario.button, !fileExists(hubFolder + "/licence-accepted.txt"));
                ASSERT_TRUE(victim.started());
                ASSERT_TRUE(victim.waitFor('P', 120)) << victim.message('F');
                killedWhileWorking = killInStretch(victim, list[stretch], delay);
            }
            struck += killedWhileWorking ? 1 : 0;

            std::string detail;
            const DriveView view = look(scenario);
            const std::string phase = phaseAfterKill(scenario, view, detail);
            ++phases[phase];
            const std::uint64_t lostAfterKill = lostBytes(scenario, view);
            EXPECT_NE(phase, "BROKEN") << detail;
            EXPECT_EQ(lostAfterKill, 0u) << "after the kill, in phase " << phase;
            chain.emplace_back(phase != "BROKEN", lostAfterKill);
            chainWhen = "kill point " + std::to_string(k) + ", found " + phase;
            if (!beforeTheSwap(phase)) endChain();
        }
        if (!chain.empty()) endChain();

        std::printf("%s: calibration run %.3f s; kills found the drive", scenario.name.c_str(), timeline.back());
        for (const auto& [phase, seen] : phases) std::printf(" %s %d;", phase.c_str(), seen);
        std::printf(" %d of %d struck while the run was at work\n", struck, count);
        EXPECT_EQ(tally.survived(), count);
    }

    Scenario pluginScenario(const std::string& scenarioName) {
        Scenario scenario;
        scenario.name = scenarioName;
        scenario.folder = pluginFolder(folderOf(kFreshRow));
        scenario.button = kAction;
        scenario.doneInfo = name(kFreshRow) + " installed.";
        scenario.oldTree = withFolders(oldPluginTree(scenario.userFiles));
        scenario.newTree = treeOf(newPluginFiles());
        return scenario;
    }

    void updateInChunksKilledAnywhere(const std::string& nameSuffix, int killPoints) {
        acceptOnDrive();
        startServer();
        Scenario scenario = pluginScenario("crash-update-chunked" + nameSuffix);
        const PublishedPackage package = publishChunkedPackage("/pkg/new/", buildPackage(newPluginFiles()));
        publishManifest({pluginLine(knownPlugins[kFreshRow].id, "2.0", folderOf(kFreshRow), package)});
        // A pause inside the chunk, so that some kills land while it arrives.
        scenario.stalledPackage = "/pkg/new/*";
        killAtSpreadMoments(scenario, killPoints);
    }

    // An update in two chunks whose first chunk an earlier run kept (with a
    // piece of the second cut short): each run goes on from it. Killed anywhere
    // (reading the kept chunk again, fetching, writing the record, unpacking),
    // the old version stays whole, and the next install goes on or starts over
    // and ends with exactly the new version and nothing kept.
    void resumedDownloadKilledAnywhere(const std::string& nameSuffix, int killPoints) {
        acceptOnDrive();
        startServer();
        Scenario scenario = pluginScenario("crash-resumed-download" + nameSuffix);
        std::vector<PackageFile> files = newPluginFiles();
        files.push_back({"data/large.bin", blob(17u << 20, 3)});
        scenario.newTree = treeOf(files);
        const std::vector<std::uint8_t> bytes = buildPackage(files);
        ASSERT_GT(bytes.size(), std::size_t{16777216});
        const PublishedPackage package = publishChunkedPackage("/pkg/big/", bytes);
        publishManifest({pluginLine(knownPlugins[kFreshRow].id, "2.0", folderOf(kFreshRow), package)});
        scenario.leftByEarlierRun = [&] {
            keepDownloadOnDrive(folderOf(kFreshRow), package, bytes, 1, 300000);
            return !HasFatalFailure();
        };
        scenario.stalledPackage = "/pkg/big/*";
        killAtSpreadMoments(scenario, killPoints);
    }

    // An update whose package has an index, published by vesk-publish: its
    // entries go straight into the staging folder, which a kill leaves with
    // its record for the next run to go on with.
    void indexedUpdateKilledAnywhere(const std::string& nameSuffix, int killPoints) {
        acceptOnDrive();
        startServer();
        Scenario scenario = pluginScenario("crash-update-indexed" + nameSuffix);
        makeLoadable(scenario.newTree, "Vesk Module.so");
        std::vector<std::vector<std::string>> lines;
        ASSERT_TRUE(publishWithTool({{knownPlugins[kFreshRow].id, "2.0", folderOf(kFreshRow), scenario.newTree}},
                                    1000000, catalogueOrigin, work.path(), catalogueRoot.path(), lines));
        ASSERT_EQ(lines.size(), 2u);
        publishManifest(lines);
        scenario.stalledPackage = "/packages/*";
        killAtSpreadMoments(scenario, killPoints);
    }

    // The hub's own update with the hub loaded as the MPC loads it: from its
    // folder on the drive, which holds a real hub library (the testing hub),
    // many files of its own and the hub's records; the release is a real hub
    // of many files that also carries records of its own, which must never
    // win over the drive's.
    struct HubUpdateCase {
        Scenario scenario;
        std::string oldLibrary;
        std::string newLibrary;
        HubLibrary fromDrive;
    };
    HubUpdateCase hubUpdateCase(const std::string& scenarioName) {
        acceptOnDrive();
        startServer();
        HubUpdateCase c;
        Scenario& scenario = c.scenario;
        scenario.name = scenarioName;
        scenario.folder = hubFolder;
        scenario.button = kUpdateHub;
        scenario.doneInfo = "Installing Vesk Hub...";
        scenario.hubOwnFolder = true;
        scenario.userFiles["licence-accepted.txt"] = readFile(hubFolder + "/licence-accepted.txt");
        // The trust record, as an earlier check of the same catalogue left it.
        scenario.userFiles["catalogue-trust.txt"] = "serial\t5\t" + processSigningKey().publicKeyHex() + "\n";
        c.oldLibrary = readFile(VESK_HUB_TESTING_LIBRARY);
        c.fromDrive = HubLibrary{hubFolder + "/vesk_hub.so", true};
        TreeSnapshot oldHub = scenario.userFiles;
        oldHub["plugin.json"] = readFile(hubFolder + "/plugin.json");
        oldHub["vesk_hub.so"] = c.oldLibrary;
        for (int i = 0; i < 400; ++i) oldHub["resources/r" + std::to_string(i) + ".dat"] = blob(1200, 40000 + i);
        oldHub["old only/notes.txt"] = "a file the new version no longer has\n";
        scenario.oldTree = withFolders(oldHub);
        std::vector<PackageFile> release = hubReleaseFiles();
        c.newLibrary = release[1].contents;
        for (int i = 0; i < 900; ++i)
            release.push_back({"resources/r" + std::to_string(i) + ".dat", blob(1300, 50000 + i)});
        scenario.newTree = treeOf(release);
        for (const auto& [path, contents] : scenario.userFiles) scenario.newTree[path] = contents;
        release.push_back({"catalogue-trust.txt", "serial\t1\n"});
        release.push_back({"licence-accepted.txt", "accepted in the release\n"});
        const PublishedPackage package = publishPackage("/pkg/hub-1.3.0.vpk", release);
        publishManifest({{"serial", "5"}, hubLine("1.3.0", "Studio Vesk - VST - Vesk Hub", package)});
        return c;
    }

    // Names only an update of the hub's folder may leave: its staging and
    // mark inside, a file the FUSE layer hid while it was open, and the
    // ".part" and ".old" beside the folder of an update of the folder as a whole.
    std::vector<std::string> hubUpdateLeftovers() const {
        std::vector<std::string> found;
        for (const std::string& name : folderNames(hubFolder))
            if (startsWith(name, ".vesk-update") || startsWith(name, ".fuse_hidden")) found.push_back(name);
        for (const char* suffix : {".part", ".old"})
            if (fileExists(hubFolder + suffix)) found.push_back(hubFolder + suffix);
        return found;
    }

    // Where the killed run was, from the drive: the mark that the staged set
    // is whole, the staging, and which library is in place.
    std::string hubPhase(const HubUpdateCase& c, const std::string& library) const {
        const bool isNew = library == c.newLibrary;
        if (fileExists(hubFolder + "/.vesk-update.done")) return isNew ? "clearing up" : "renaming";
        if (fileExists(hubFolder + "/.vesk-update")) return isNew ? "removing the staging" : "unpacking";
        return isNew ? "finished" : "before unpacking";
    }

    // After a run ended or was killed: the library in the hub's folder is one
    // whole version and loads from there and answers; its start leaves one
    // clean folder, exactly the old or the new version with the drive's own
    // records, and exactly the new one once the new library or the mark was
    // on the drive. phase: where the run was; lost: bytes of the records and
    // of the log's beginning found nowhere. True when all held.
    bool checkHubAfterRun(const HubUpdateCase& c, const std::string& when, std::string& phase, std::uint64_t& lost) {
        const std::string library = readFile(hubFolder + "/vesk_hub.so");
        const bool whole = library == c.oldLibrary || library == c.newLibrary;
        EXPECT_TRUE(whole) << when << ": vesk_hub.so is neither version (" << library.size() << " bytes)";
        phase = whole ? hubPhase(c, library) : "BROKEN";
        const bool mustBeNew = library == c.newLibrary || phase == "renaming";

        const std::size_t logged = logMessages().size();
        Victim start(kOnlyStart, false, c.fromDrive);
        EXPECT_TRUE(start.started());
        const int exitCode = start.finish(120);
        // A staged set marked whole is finished by the start, and the log says so.
        const std::vector<std::string> messages = logMessages();
        const bool finishedLogged =
            std::find(messages.begin() + static_cast<std::ptrdiff_t>(std::min(logged, messages.size())), messages.end(),
                      "finished the update of Vesk Hub that was cut short") != messages.end();
        const bool wasMarked = phase == "renaming" || phase == "clearing up";
        EXPECT_EQ(finishedLogged, wasMarked) << when << " (" << phase << ")";
        const DriveView view = look(c.scenario);
        const std::string againstOld = treeDifference(view.folder, c.scenario.oldTree);
        const std::string againstNew = treeDifference(view.folder, c.scenario.newTree);
        const bool exact = againstNew.empty() || (!mustBeNew && againstOld.empty());
        // The hub's line and the name of its parameter: the update is offered
        // while the old version is in place, a restart asked for once the new one is.
        const std::string answer = start.message('S');
        const std::string expected = (againstNew.empty() ? "Updated: restart the MPC" : "Update 1.3.0 available");
        const bool answered = exitCode == 0 && answer == expected + "|Hub";
        EXPECT_TRUE(answered) << when << ": the hub in its folder answered \"" << answer << "\" " << start.message('F');
        EXPECT_TRUE(exact) << when << " (" << phase << "): against the old version: " << againstOld
                           << "; against the new: " << againstNew;
        const std::vector<std::string> leftovers = hubUpdateLeftovers();
        EXPECT_EQ(leftovers, std::vector<std::string>{}) << when;
        lost = lostBytes(c.scenario, view);
        EXPECT_EQ(lost, 0u) << when;
        return whole && answered && exact && leftovers.empty() && lost == 0 && finishedLogged == wasMarked;
    }

    // Kills `count` runs of the update, loaded from the drive, each at a
    // moment inside one stretch between two milestones (the download has
    // begun, the staging appears, the mark appears, the run ends), the
    // stretches taken in turn and the moments spread over each as the
    // calibration run took for it. Every kill is checked, the next start
    // included; each starts again from the old version.
    void hubUpdateKilledAnywhere(const std::string& nameSuffix, int count) {
        HubUpdateCase c = hubUpdateCase("crash-hub-update-from-drive" + nameSuffix);
        if (HasFatalFailure()) return;
        ScenarioTally tally(c.scenario.name);
        const std::string staging = hubFolder + "/.vesk-update";
        const std::string mark = staging + ".done";
        const std::vector<Milestone> list = {{"download", [] { return true; }},
                                             {"unpacking", [staging] { return fileExists(staging); }},
                                             {"renaming", [mark] { return fileExists(mark); }}};
        ASSERT_TRUE(layOldVersion(c.scenario));
        std::vector<double> timeline;
        {
            Victim victim(kUpdateHub, false, c.fromDrive);
            ASSERT_TRUE(victim.waitFor('P', 120)) << victim.message('F');
            timeline = milestoneTimes(victim, list);
            ASSERT_EQ(victim.finish(300), 0) << victim.message('F');
            EXPECT_EQ(victim.message('D'), c.scenario.doneInfo);
        }
        std::string phase;
        std::uint64_t lost = 0;
        tally.record(checkHubAfterRun(c, "calibration run", phase, lost), lost);
        EXPECT_EQ(phase, "finished");
        for (const char* record : {"catalogue-trust.txt", "licence-accepted.txt"})
            EXPECT_TRUE(logHas(std::string("Vesk Hub release: left out ") + record + ", the drive's own is kept"))
                << logText();

        const int stretches = static_cast<int>(list.size());
        const int rounds = (count + stretches - 1) / stretches;
        std::map<std::string, int> phases;
        int struck = 0;
        for (int k = 0; k < count; ++k) {
            const int stretch = k % stretches;
            const double delay = (timeline[stretch + 1] - timeline[stretch]) * (k / stretches + 0.5) / rounds;
            const std::string when = "kill point " + std::to_string(k) + " (" + std::to_string(delay) + " s into " +
                                     list[stretch].phase + ")";
            SCOPED_TRACE(when);
            ASSERT_TRUE(layOldVersion(c.scenario));
            {
                Victim victim(kUpdateHub, false, c.fromDrive);
                ASSERT_TRUE(victim.started());
                ASSERT_TRUE(victim.waitFor('P', 120)) << victim.message('F');
                struck += killInStretch(victim, list[stretch], delay) ? 1 : 0;
            }
            const bool held = checkHubAfterRun(c, when, phase, lost);
            ++phases[phase];
            tally.record(held, lost);
        }
        std::printf("%s: calibration run %.3f s; kills found the drive", c.scenario.name.c_str(), timeline.back());
        for (const auto& [seen, times] : phases) std::printf(" %s %d;", seen.c_str(), times);
        std::printf(" %d of %d struck while the run was at work\n", struck, count);
        EXPECT_EQ(tally.survived(), count + 1);
    }

    std::unique_ptr<ScopedMount> driveMount;
    std::string originalLog = "2026-11-01 10:00:00  licence acceptee\n2026-11-01 10:00:01  manifest OK (2026-10-30)\n";
};

TEST_F(CrashConsistencyTest, UpdateInOnePieceKilledAnywhere) {
    acceptOnDrive();
    startServer();
    const Scenario scenario = pluginScenario("crash-update-one-piece");
    const PublishedPackage package = publishPackage("/pkg/new.vpk", newPluginFiles());
    publishManifest({pluginLine(knownPlugins[kFreshRow].id, "2.0", folderOf(kFreshRow), package)});
    killAtSpreadMoments(scenario, points(40, 10));
}

// The moment between the two renames lasts too little for a kill spread by
// time to land in it, so the drive it leaves is laid out here: the plug-in
// folder gone, the old version whole in ".old", the new one staged whole, and
// the presets backup the killed run had made before the first rename.
TEST_F(CrashConsistencyTest, BetweenTheTwoRenamesTheNextInstallFinishes) {
    ScenarioTally tally("crash-between-renames");
    acceptOnDrive();
    startServer();
    const Scenario scenario = pluginScenario("crash-between-renames");
    const PublishedPackage package = publishPackage("/pkg/new.vpk", newPluginFiles());
    publishManifest({pluginLine(knownPlugins[kFreshRow].id, "2.0", folderOf(kFreshRow), package)});
    ASSERT_TRUE(writeTree(scenario.folder + ".old", scenario.oldTree));
    ASSERT_TRUE(writeTree(scenario.folder + ".part", scenario.newTree));
    ASSERT_TRUE(writeTree(presetsBackupRoot() + "/" + name(kFreshRow) + " 2026-12-01 09-59", scenario.userFiles));
    std::string detail;
    ASSERT_EQ(phaseAfterKill(scenario, detail), "between the renames") << detail;
    ASSERT_EQ(lostBytes(scenario), 0u);

    // The old version, the only copy, goes back in place before anything else.
    const bool recovered = completeRun(scenario, "next install");
    const std::string restored = "restored " + folderOf(kFreshRow) + " from " + folderOf(kFreshRow) + ".old";
    const bool logged = logText().find(restored) != std::string::npos;
    EXPECT_TRUE(logged) << logText();
    tally.record(recovered && logged, lostBytes(scenario));
}

// The same drive, but the old version cannot go back: the plug-in folder's
// name is taken by a file or a dangling link. ".old" holds the only copy and
// must survive the next install, which cannot put the new version in place
// either; once the name is free again, an install finishes.
TEST_F(CrashConsistencyTest, BetweenTheTwoRenamesWithTheNameTakenTheOldVersionStays) {
    ScenarioTally tally("crash-between-renames-name-taken");
    acceptOnDrive();
    startServer();
    const Scenario scenario = pluginScenario("crash-between-renames-name-taken");
    const PublishedPackage package = publishPackage("/pkg/new.vpk", newPluginFiles());
    publishManifest({pluginLine(knownPlugins[kFreshRow].id, "2.0", folderOf(kFreshRow), package)});
    openHub();
    ASSERT_TRUE(waitText(kAccepted, "Licence agreement accepted"));
    ASSERT_TRUE(waitStartUpCheck());
    ASSERT_TRUE(selectAndWait(kFreshRow));
    for (const bool danglingLink : {false, true}) {
        SCOPED_TRACE(danglingLink ? "a dangling link" : "a file");
        for (const char* suffix : {"", ".part", ".old"}) removeTree(scenario.folder + suffix);
        ASSERT_TRUE(writeTree(scenario.folder + ".old", scenario.oldTree));
        ASSERT_TRUE(writeTree(scenario.folder + ".part", scenario.newTree));
        if (danglingLink) {
            ASSERT_EQ(::symlink((work.path() + "/nowhere").c_str(), scenario.folder.c_str()), 0);
        } else {
            ASSERT_TRUE(writeFile(scenario.folder, "not a folder"));
        }
        pressAndWait(kAction);
        const bool said = waitInfo(name(kFreshRow) + ": cannot install. Old version kept.");
        EXPECT_TRUE(said) << infoMessage();
        const bool kept = treeDifference(snapshotTree(scenario.folder + ".old"), scenario.oldTree).empty();
        EXPECT_TRUE(kept);
        EXPECT_FALSE(fileExists(scenario.folder + ".part"));
        const std::uint64_t lost = lostBytes(scenario);
        EXPECT_EQ(lost, 0u);

        ::unlink(scenario.folder.c_str());
        pressAndWait(kAction);
        const bool installed = waitInfo(scenario.doneInfo);
        EXPECT_TRUE(installed) << infoMessage();
        EXPECT_EQ(treeDifference(snapshotTree(scenario.folder), scenario.newTree), "");
        EXPECT_EQ(installLeftovers(), std::vector<std::string>{});
        tally.record(said && kept && installed && lost == 0, lost);
    }
}

// An update, then the same install again at once (as after a run that was
// cut short, or to repair the folder): the second presets backup holds the
// new version's factory presets, some named like the user's own. Both backups
// fall in the same minute; the user's copy must still be there afterwards.
TEST_F(CrashConsistencyTest, ASecondBackupWithinTheMinuteKeepsTheFirst) {
    ScenarioTally tally("repeated-update-backups");
    acceptOnDrive();
    startServer();
    const std::string folder = pluginFolder(folderOf(kFreshRow));
    TreeSnapshot userPresets = {{"Init.preset", "the user's own init"}, {"Bank/Lead.preset", "the user's lead"}};
    ASSERT_TRUE(writeTree(folder, {{"plugin.json", "{\"version\": \"1.0\"}\n"}}));
    ASSERT_TRUE(writeTree(folder + "/Presets", userPresets));
    const PublishedPackage package = publishPackage("/pkg/new.vpk", {{"plugin.json", "{\"version\": \"2.0\"}\n"},
                                                                     {"Presets/Init.preset", "factory init"},
                                                                     {"Presets/Bank/Lead.preset", "factory lead"}});
    publishManifest({pluginLine(knownPlugins[kFreshRow].id, "2.0", folderOf(kFreshRow), package)});
    openHub();
    ASSERT_TRUE(waitText(kFirstState + kFreshRow, "Update"));
    ASSERT_TRUE(waitText(kAccepted, "Licence agreement accepted"));

    int installs = 0;
    std::time_t first = 0, last = 0;
    while (installs < 2) {
        const std::time_t before = std::time(nullptr);
        const std::size_t mark = host.automationCount();
        press(kAction);
        ASSERT_TRUE(waitButtonsReset(mark, 60000));
        ASSERT_TRUE(waitInfo(name(kFreshRow) + " installed."));
        ++installs;
        if (installs == 1) first = before;
        last = std::time(nullptr);
        // Both within one minute, or the test says nothing: start again early in a fresh minute.
        if (installs == 2 && first / 60 != last / 60) {
            ASSERT_TRUE(writeTree(folder + "/Presets", userPresets));
            removeTree(presetsBackupRoot());
            installs = 0;
        }
    }

    std::uint64_t lost = 0;
    for (const auto& [path, contents] : userPresets) {
        bool kept = false;
        for (const std::string& backup : folderNames(presetsBackupRoot())) {
            std::string copy;
            kept = kept || (readFile(presetsBackupRoot() + "/" + backup + "/" + path, copy) && copy == contents);
        }
        EXPECT_TRUE(kept) << path << " of the user is in no backup";
        lost += kept ? 0 : contents.size();
    }
    EXPECT_EQ(folderNames(presetsBackupRoot()).size(), 2u);
    tally.record(lost == 0, lost);
}

TEST_F(CrashConsistencyTest, UpdateInChunksKilledAnywhere) { updateInChunksKilledAnywhere("", points(24, 8)); }

TEST_F(CrashConsistencyTest, ResumedDownloadKilledAnywhere) { resumedDownloadKilledAnywhere("", points(16, 6)); }

TEST_F(CrashConsistencyTest, IndexedUpdateKilledAnywhere) { indexedUpdateKilledAnywhere("", points(16, 6)); }

// The chunked scenarios on an exFAT drive (through FUSE), as the MPC's
// removable drives are; fewer kill points, as each run costs more there.
class CrashConsistencyOnExfatTest : public CrashConsistencyTest {
protected:
    void SetUp() override {
        CrashConsistencyTest::SetUp();
        if (HasFatalFailure()) return;
        // The image in memory, as the drive of the other scenarios is.
        exfat = std::make_unique<ExfatDrive>(std::uint64_t{512} << 20, ExfatDrive::Image::InMemory);
        ASSERT_TRUE(exfat->mounted()) << exfat->error();
        useDriveAt(exfat->path());
    }
    void TearDown() override {
        CrashConsistencyTest::TearDown();
        exfat.reset();
    }
    // The old version is written once, as on the drive in memory; after that
    // the drive's image is put back as it was then: the same bytes on the
    // drive, without a thousand files' removal and writing through FUSE.
    bool layOldVersion(const Scenario& scenario) override {
        if (!imageSaved) {
            imageSaved = CrashConsistencyTest::layOldVersion(scenario) && exfat->saveCopy();
            EXPECT_TRUE(imageSaved) << exfat->error();
            return imageSaved;
        }
        const bool restored = exfat->restoreCopy();
        EXPECT_TRUE(restored) << exfat->error();
        const auto manifest = scenario.oldTree.find("plugin.json");
        return restored && manifest != scenario.oldTree.end() &&
               readFile(scenario.folder + "/plugin.json") == manifest->second &&
               !fileExists(scenario.folder + ".old") && !fileExists(scenario.folder + ".part") &&
               !fileExists(presetsBackupRoot());
    }
    std::unique_ptr<ExfatDrive> exfat;
    bool imageSaved = false;
};

TEST_F(CrashConsistencyOnExfatTest, UpdateInChunksKilledAnywhere) {
    updateInChunksKilledAnywhere("-exfat", points(8, 4));
}

TEST_F(CrashConsistencyOnExfatTest, ResumedDownloadKilledAnywhere) {
    resumedDownloadKilledAnywhere("-exfat", points(8, 4));
}

TEST_F(CrashConsistencyOnExfatTest, IndexedUpdateKilledAnywhere) {
    indexedUpdateKilledAnywhere("-exfat", points(8, 4));
}

// A kill at any moment of the hub's own update leaves in the hub's folder a
// library that loads from there; the next start finishes or undoes the update.
TEST_F(CrashConsistencyTest, HubUpdateLoadedFromTheDriveKilledAnywhere) { hubUpdateKilledAnywhere("", points(18, 6)); }

TEST_F(CrashConsistencyOnExfatTest, HubUpdateLoadedFromTheDriveKilledAnywhere) {
    hubUpdateKilledAnywhere("-exfat", points(9, 3));
}

}  // namespace
}  // namespace vesk::test
