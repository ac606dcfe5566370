#pragma once
// Small helpers the benchmarks share: temporary folders, process figures and
// the drive layout a hub expects.
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// A fresh folder under base (TMPDIR or /tmp when empty), removed with
// everything in it when the object goes away.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix, const std::string& base = std::string());
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    bool valid() const { return !path_.empty(); }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Removes a file or a whole folder; links are removed, never followed.
void removeTree(const std::string& path);
// Creates the folder and its parents.
bool makeFolders(const std::string& path);
bool writeTextFile(const std::string& path, const std::string& text);

// A field of /proc/<pid>/status in kilobytes (VmHWM, VmRSS ...); 0 when missing.
std::uint64_t processStatusKilobytes(const std::string& field, int pid = 0);
// write_bytes less cancelled_write_bytes of /proc/<pid>/io (0: this
// process), every thread included; 0 when the file cannot be read.
std::int64_t processDriveBytes(int pid = 0);
// User plus system CPU time of this process, in seconds.
double processCpuSeconds();
// CPU time of every processor of the machine that was not idle, in seconds
// (user, nice, system, interrupts, steal of /proc/stat).
double machineBusySeconds();
// User plus system CPU time of a running process and of the children it
// has reaped, from /proc/<pid>/stat; 0 when it cannot be read.
double processTreeCpuSeconds(int pid);
// User plus system CPU time of this process's reaped children.
double childrenCpuSeconds();
// The three load averages of /proc/loadavg, as printed there.
std::string loadAverages();
// The 1-minute load average.
double loadAverageOneMinute();
// Seconds of a monotonic clock.
double monotonicSeconds();

// A program run to its end: exit status (128 + signal when killed), wall
// time, what it wrote on stdout, and its peak resident memory.
struct ProgramRun {
    bool started = false;
    int exitCode = -1;
    double seconds = 0.0;
    double cpuSeconds = 0.0;  // user and system time of the program
    std::string out;
    std::uint64_t maxRssKilobytes = 0;
    // What the program sent towards the drive: bytes it dirtied in the page
    // cache less those it dropped before they were written (write_bytes less
    // cancelled_write_bytes of /proc/<pid>/io, read just before reaping).
    std::int64_t driveBytes = 0;
};
// argv[0] is a path or a name looked up in PATH; stderr is left as it is.
ProgramRun runProgram(const std::vector<std::string>& argv);

// The hub library to measure: VESK_BENCH_HUB_LIBRARY when set (to compare
// another build), else the one built with the benchmarks.
std::string hubLibraryPath(const char* builtIn);

// Lays out <drive>/VST2 Plugins/Studio Vesk - VST - Vesk Hub with its
// plugin.json (and the terms record when accepted is set), and points the
// hub at it through MPC_PLUGIN_FOLDER. Answers the plug-ins folder.
std::string prepareHubDrive(const std::string& drive, bool accepted);

}  // namespace bench
