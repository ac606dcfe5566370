#include "bench/BenchSupport.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>

namespace bench {

namespace {

// nftw reports a folder as FTW_DP after visiting its contents, when rmdir can succeed. The answer
// is 0 even if a removal fails, so the walk goes on.
int removeEntry(const char* path, const struct stat*, int type, struct FTW*) {
    if (type == FTW_DP)
        rmdir(path);
    else
        unlink(path);
    return 0;
}

}  // namespace

TempFolder::TempFolder(const std::string& prefix, const std::string& base) {
    std::string parent = base;
    if (parent.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        parent = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    }
    std::string pattern = parent + "/" + prefix + "-XXXXXX";
    // mkdtemp writes the chosen name into pattern itself. On failure path_ stays empty, valid() is
    // false and the destructor removes nothing.
    if (mkdtemp(&pattern[0]) != nullptr) path_ = pattern;
}

TempFolder::~TempFolder() {
    if (!path_.empty()) removeTree(path_);
}

void removeTree(const std::string& path) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) return;
    if (!S_ISDIR(info.st_mode)) {
        unlink(path.c_str());
        return;
    }
    // FTW_DEPTH visits contents before their folder, and FTW_PHYS keeps the walk from passing
    // through links.
    nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

bool makeFolders(const std::string& path) {
    // Starts at 1 so that a leading "/" gives no empty prefix: "/a/b" creates "/a" at i = 2 and
    // "/a/b" at i = 4.
    for (std::size_t i = 1; i <= path.size(); ++i) {
        if (i != path.size() && path[i] != '/') continue;
        const std::string prefix = path.substr(0, i);
        if (mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    return true;
}

bool writeTextFile(const std::string& path, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose comes first so that the file is closed even after a short write; buffered bytes may
    // also fail only there.
    return std::fclose(file) == 0 && written;
}

std::uint64_t processStatusKilobytes(const std::string& field, int pid) {
    std::ifstream status(pid == 0 ? std::string("/proc/self/status") : "/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // The colon is compared too, so a field whose name merely begins the same does not match.
        if (line.compare(0, field.size() + 1, field + ":") != 0) continue;
        std::istringstream value(line.substr(field.size() + 1));
        std::uint64_t kilobytes = 0;
        value >> kilobytes;
        return kilobytes;
    }
    return 0;
}

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double monotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double machineBusySeconds() {
    std::FILE* file = std::fopen("/proc/stat", "r");
    if (file == nullptr) return 0.0;
    unsigned long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
    const int fields = std::fscanf(file, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &user, &nice, &system, &idle,
                                   &iowait, &irq, &softirq, &steal);
    std::fclose(file);
    if (fields < 4) return 0.0;
    // The counts are clock ticks: at 100 a second, 250 ticks are 2.5 seconds. idle and iowait are
    // left out as time not worked.
    return static_cast<double>(user + nice + system + irq + softirq + steal) /
           static_cast<double>(sysconf(_SC_CLK_TCK));
}

double processTreeCpuSeconds(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The name in parentheses may hold blanks: fields are counted after it.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return 0.0;
    // Skips the parenthesis and the blank after it, so that the first word read is field 3.
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long ticks = 0;
    // After the name: state is field 3; utime, stime, cutime, cstime are 14 to 17.
    for (int number = 3; number <= 17 && (fields >> field); ++number)
        if (number >= 14) ticks += std::strtoull(field.c_str(), nullptr, 10);
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double childrenCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::string loadAverages() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

double loadAverageOneMinute() { return std::atof(loadAverages().c_str()); }

std::int64_t processDriveBytes(int pid) {
    const std::string path = pid == 0 ? std::string("/proc/self/io") : "/proc/" + std::to_string(pid) + "/io";
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) return 0;
    char line[128];
    long long written = 0;
    long long cancelled = 0;
    while (std::fgets(line, sizeof line, file) != nullptr) {
        // The pattern must match from the start of the line, so the cancelled_write_bytes line
        // does not touch written; a line that does not match leaves both values alone.
        std::sscanf(line, "write_bytes: %lld", &written);
        std::sscanf(line, "cancelled_write_bytes: %lld", &cancelled);
    }
    std::fclose(file);
    return static_cast<std::int64_t>(written - cancelled);
}

ProgramRun runProgram(const std::vector<std::string>& argv) {
    ProgramRun run;
    std::vector<char*> arguments;
    for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    int output[2];
    if (argv.empty() || pipe2(output, O_CLOEXEC) != 0) return run;

    const double started = monotonicSeconds();
    const pid_t pid = fork();
    if (pid == 0) {
        // The copy on stdout lacks the close-on-exec flag and survives execvp, while both original
        // pipe ends close there.
        dup2(output[1], STDOUT_FILENO);
        execvp(arguments[0], arguments.data());
        // Reached only when execvp failed; the parent then sees exit code 127 with started true.
        // _exit does not flush the stdio buffers copied from the parent.
        _exit(127);
    }
    // The parent's write end must go, or the read loop below would never see the end of the
    // output.
    close(output[1]);
    if (pid < 0) {
        close(output[0]);
        return run;
    }
    run.started = true;
    char buffer[4096];
    ssize_t n;
    // The output is drained before waiting: a program that filled the pipe would otherwise block
    // and never end.
    while ((n = read(output[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) run.out.append(buffer, static_cast<std::size_t>(n));
    close(output[0]);
    // The program's I/O figures are read while it is a zombie: gone once reaped.
    siginfo_t ended{};
    while (waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    run.driveBytes = processDriveBytes(pid);
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.seconds = monotonicSeconds() - started;
    // A program killed by signal 9 gives 137.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.maxRssKilobytes = static_cast<std::uint64_t>(usage.ru_maxrss);
    run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return run;
}

std::string hubLibraryPath(const char* builtIn) {
    const char* chosen = std::getenv("VESK_BENCH_HUB_LIBRARY");
    return chosen != nullptr && *chosen != '\0' ? chosen : builtIn;
}

std::string prepareHubDrive(const std::string& drive, bool accepted) {
    const std::string pluginsFolder = drive + "/VST2 Plugins";
    const std::string hubFolder = pluginsFolder + "/Studio Vesk - VST - Vesk Hub";
    (void)makeFolders(hubFolder);
    writeTextFile(hubFolder + "/plugin.json", "{\"name\": \"Vesk Hub\", \"version\": \"1.2.2\"}\n");
    if (accepted) writeTextFile(hubFolder + "/licence-accepted.txt", "accepted for the benchmark\n");
    setenv("MPC_PLUGIN_FOLDER", hubFolder.c_str(), 1);
    return pluginsFolder;
}

}  // namespace bench
