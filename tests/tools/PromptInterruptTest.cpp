// vesk-host's prompt forgives: a failed command, Ctrl-C on a half-typed line
// or during a wait ends neither the session nor its success; quit and Ctrl-D
// end it with status 0. The tool runs on a pseudo-terminal, as in a terminal
// window, so the terminal itself turns Ctrl-C into SIGINT.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/tools/HostToolRun.h"
#include "tests/support/RunProgram.h"

namespace vesk::test {
namespace {

using Clock = std::chrono::steady_clock;


// The tool on a new terminal, in a session of its own with that terminal
// as its controlling one. Answers the child, or -1.
pid_t startOnTerminal(const std::vector<std::string>& argv, int& terminal) {
    terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0) return -1;
    const std::string side = ::ptsname(terminal);
    std::vector<char*> arguments;
    for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        const int tty = ::open(side.c_str(), O_RDWR);  // the session's first terminal: its controlling one
        if (tty < 0) ::_exit(126);
        ::dup2(tty, STDIN_FILENO);
        ::dup2(tty, STDOUT_FILENO);
        ::dup2(tty, STDERR_FILENO);
        ::signal(SIGINT, SIG_DFL);
        ::execvp(arguments[0], arguments.data());  // an ARM build's first word is qemu, found on PATH
        ::_exit(127);
    }
    return pid;
}

// Reads what the tool shows until `text` appears at or after `from`, the
// output ends, or `seconds` pass.
bool readUntil(int terminal, std::string& shown, const std::string& text, std::size_t from, double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (shown.find(text, from) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd ready{terminal, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(left)) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(terminal, buffer, sizeof buffer);
        if (n <= 0) return false;  // the tool is gone and its terminal closed
        shown.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

void type(int terminal, const std::string& keys) {
    ASSERT_EQ(::write(terminal, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

// Where each thread of a process waits (its name, the kernel's wait channel
// and its system call), so that a hang names its place.
std::string threadsOf(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::string described;
    DIR* folder = ::opendir(tasks.c_str());
    if (folder == nullptr) return "(no threads)";
    while (const dirent* entry = ::readdir(folder)) {
        if (entry->d_name[0] == '.') continue;
        const std::string task = tasks + "/" + entry->d_name;
        described += std::string(entry->d_name) + ":";
        for (const char* field : {"comm", "wchan", "syscall"}) {
            std::string text = runProgram({"cat", task + "/" + field}).out;
            while (!text.empty() && text.back() == '\n') text.pop_back();
            described += " " + text;
        }
        described += "\n";
    }
    ::closedir(folder);
    return described;
}

// readUntil for a running tool: when the text does not come, the tool is
// killed and where its threads waited goes into the failure, so that the
// reads after it end at once instead of each waiting its time out.
bool shownOrKilled(pid_t pid, int terminal, std::string& shown, const std::string& text, std::size_t from,
                   double seconds) {
    if (readUntil(terminal, shown, text, from, seconds)) return true;
    if (!processEnded(pid)) {
        ADD_FAILURE() << "no \"" << text << "\" from the tool; its threads:\n" << threadsOf(pid);
        ::kill(pid, SIGKILL);
    }
    return false;
}

// Starts the tool on a terminal with the test plug-in, up to its first prompt.
pid_t startPrompt(int& terminal, std::string& shown) {
    std::vector<std::string> argv = targetProgramPrefix();
    argv.push_back(VESK_HOST_TOOL);
    argv.push_back("--log");
    argv.push_back(kPlugin);
    const pid_t pid = startOnTerminal(argv, terminal);
    if (pid > 0) {
        EXPECT_TRUE(shownOrKilled(pid, terminal, shown, "> ", 0, 60)) << shown;
    }
    return pid;
}

// The exit status of the tool, or -1 when it did not exit by itself within a
// minute after its output ended (it is then killed, and where its threads
// waited goes into the failure).
int exitStatus(pid_t pid, int terminal, std::string& shown) {
    readUntil(terminal, shown, "\x04never", shown.size(), 60);  // up to the end of the output
    int status = 0;
    pid_t ended = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && Clock::now() < deadline) {
        char buffer[4096];
        pollfd ready{terminal, POLLIN, 0};
        if (::poll(&ready, 1, 50) > 0 && ::read(terminal, buffer, sizeof buffer) > 0) {
        }  // keep its output flowing
    }
    if (ended == 0) {
        ADD_FAILURE() << "the tool did not exit; its threads:\n" << threadsOf(pid) << "shown:\n" << shown;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    ::close(terminal);
    return ended == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(HostToolPrompt, FailuresAndCtrlCKeepTheSessionAndQuitOrCtrlDEndItWithZero) {
    for (const std::string end : {"quit\n", "\x04"}) {
        SCOPED_TRACE(end == "quit\n" ? "quit" : "Ctrl-D");
        int terminal = -1;
        std::string shown;
        const pid_t pid = startPrompt(terminal, shown);
        ASSERT_GT(pid, 0);
        std::size_t mark = shown.size();
        type(terminal, "frobnicate\n");
        EXPECT_TRUE(shownOrKilled(pid, terminal, shown, "vesk-host: frobnicate: unknown command", mark, 30)) << shown;
        EXPECT_TRUE(shownOrKilled(pid, terminal, shown, "> ", mark, 30)) << shown;

        // Ctrl-C drops a half-typed line: the shape stays as it was. The
        // echo shows the line is in hand (the line editor's, or the
        // terminal's own line buffer's); the prompt after "^C" (the line
        // editor's, or the terminal's echo of the key) shows the Ctrl-C was
        // dealt with, so the next line is read on its own.
        mark = shown.size();
        type(terminal, "set shape Sine");
        EXPECT_TRUE(shownOrKilled(pid, terminal, shown, "Sine", mark, 10)) << shown;
        mark = shown.size();
        type(terminal, "\x03");
        EXPECT_TRUE(shownOrKilled(pid, terminal, shown, "^C", mark, 30)) << shown;
        EXPECT_TRUE(shownOrKilled(pid, terminal, shown, "> ", shown.find("^C", mark), 30)) << shown;
        mark = shown.size();
        type(terminal, "show shape\n");
        EXPECT_TRUE(shownOrKilled(pid, terminal, shown, "Shape: Square", mark, 30)) << shown;
        const std::size_t answered = shown.find("Shape: Square", mark);
        EXPECT_TRUE(shownOrKilled(pid, terminal, shown, "> ", answered, 30)) << shown;
        EXPECT_EQ(shown.find("Shape: Sine"), std::string::npos) << shown;

        type(terminal, end);
        EXPECT_EQ(exitStatus(pid, terminal, shown), 0) << shown;
        EXPECT_NE(shown.find("closed after "), std::string::npos) << shown;
        // Nor did the dropped line take effect at any later point.
        EXPECT_EQ(shown.find("Shape: Sine"), std::string::npos) << shown;
    }
}

#if VESK_HOST_LINE_EDITING
// Tab completes command and parameter names; Up recalls the last line.
TEST(HostToolPrompt, TabCompletesNamesAndUpRecallsTheLastLine) {
    int terminal = -1;
    std::string shown;
    const pid_t pid = startPrompt(terminal, shown);
    ASSERT_GT(pid, 0);
    std::size_t mark = shown.size();
    type(terminal, "sh\tsha\t\n");
    EXPECT_TRUE(shownOrKilled(pid, terminal, shown, "Shape: Square", mark, 30)) << shown;
    mark = shown.size();
    type(terminal, "set sha\tSine\n");
    EXPECT_TRUE(shownOrKilled(pid, terminal, shown, "Shape: Sine", mark, 30)) << shown;
    mark = shown.size();
    type(terminal, "set shape Saw\n");
    EXPECT_TRUE(shownOrKilled(pid, terminal, shown, "Shape: Saw", mark, 30)) << shown;
    mark = shown.size();
    type(terminal, "\x1b[A\x1b[A\n");  // two lines back: the completed one
    EXPECT_TRUE(shownOrKilled(pid, terminal, shown, "Shape: Sine", mark, 30)) << shown;
    type(terminal, "quit\n");
    EXPECT_EQ(exitStatus(pid, terminal, shown), 0) << shown;
}
#endif

TEST(HostToolPrompt, CtrlCDuringAWaitEndsTheWaitAndTheSessionGoesOn) {
    std::vector<std::string> argv = targetProgramPrefix();
    argv.push_back(VESK_HOST_TOOL);
    argv.push_back("--log");
    argv.push_back(kPlugin);
    int terminal = -1;
    const pid_t pid = startOnTerminal(argv, terminal);
    ASSERT_GT(pid, 0);
    std::string shown;
    ASSERT_TRUE(readUntil(terminal, shown, "> ", 0, 60)) << shown;

    std::size_t mark = shown.size();
    type(terminal, "wait shape Never 600\n");
    ASSERT_TRUE(shownOrKilled(pid, terminal, shown, "wait shape Never 600", mark, 10)) << shown;  // the terminal's echo
    // Long enough for the tool to be inside the wait.
    ::usleep(500000);
    mark = shown.size();
    const auto pressed = Clock::now();
    type(terminal, "\x03");
    EXPECT_TRUE(shownOrKilled(pid, terminal, shown, "vesk-host: wait: interrupted", mark, 30)) << shown;
    EXPECT_TRUE(shownOrKilled(pid, terminal, shown, "> ", mark, 30)) << shown;
    EXPECT_LT(Clock::now() - pressed, std::chrono::seconds(20));

    // Still the same session, with the plug-in loaded.
    mark = shown.size();
    type(terminal, "show shape\n");
    EXPECT_TRUE(shownOrKilled(pid, terminal, shown, "Shape: ", mark, 10)) << shown;
    type(terminal, "quit\n");
    EXPECT_EQ(exitStatus(pid, terminal, shown), 0) << shown;
    EXPECT_NE(shown.find("closed after "), std::string::npos) << shown;
}

}  // namespace
}  // namespace vesk::test
