// vesk-host's prompt forgives: a failed command, Ctrl-C on a half-typed line
// or during a wait ends neither the session nor its success; quit and Ctrl-D
// end it with status 0. The tool runs on a pseudo-terminal, as in a terminal
// window, so the terminal itself turns Ctrl-C into SIGINT.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/RunProgram.h"
#include "tests/tools/HostTerminal.h"
#include "tests/tools/HostToolRun.h"

namespace vesk::test {
namespace {

using Clock = std::chrono::steady_clock;

// The prompt: the line editor draws it once it has the terminal's keys to
// itself (not line by line: a Ctrl-D typed before would reach it as a plain
// byte, not as the input's end), and the plain reader once it reads. Every
// key is typed after it.
constexpr const char* kPromptText = "vesk-host> ";

// Starts the tool on a terminal with the test plug-in, up to its first prompt.
pid_t startPrompt(int& terminal, std::string& shown) {
    std::vector<std::string> argv = targetProgramPrefix();
    argv.push_back(VESK_HOST_TOOL);
    argv.push_back("--log");
    argv.push_back(kPlugin);
    const pid_t pid = startOnTerminal(argv, terminal);
    if (pid > 0) {
        EXPECT_TRUE(shownOrKilled(pid, terminal, shown, kPromptText, 0, 60)) << shown;
    }
    return pid;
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
        EXPECT_TRUE(shownOrKilled(pid, terminal, shown, kPromptText, shown.find("frobnicate: unknown", mark), 30))
            << shown;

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
        EXPECT_TRUE(shownOrKilled(pid, terminal, shown, kPromptText, shown.find("^C", mark), 30)) << shown;
        mark = shown.size();
        type(terminal, "show shape\n");
        EXPECT_TRUE(shownOrKilled(pid, terminal, shown, "Shape: Square", mark, 30)) << shown;
        const std::size_t answered = shown.find("Shape: Square", mark);
        EXPECT_TRUE(shownOrKilled(pid, terminal, shown, kPromptText, answered, 30)) << shown;
        EXPECT_EQ(shown.find("Shape: Sine"), std::string::npos) << shown;

        type(terminal, end);
        EXPECT_EQ(exitStatus(pid, terminal, shown), 0) << shown;
        EXPECT_NE(shown.find("closed after "), std::string::npos) << shown;
        // Nor did the dropped line take effect at any later point.
        EXPECT_EQ(shown.find("Shape: Sine"), std::string::npos) << shown;
    }
}

#if VESK_HOST_LINE_EDITING
// Tab completes command and parameter names and a list's entries; Up
// recalls the last line.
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
    // A list's entry, typed in any case: the line shows the entry, then the plug-in takes it.
    std::size_t answered = shown.find("Shape: Sine", mark);
    for (const auto& entry : {std::pair<std::string, std::string>{"sa", "Saw"}, {"SQ", "Square"}}) {
        // Typed once the line editor has its prompt up (and the terminal its keys), not echoed by the terminal.
        EXPECT_TRUE(shownOrKilled(pid, terminal, shown, "vesk-host> ", answered, 30)) << shown;
        mark = shown.size();
        type(terminal, "set shape " + entry.first + "\t");
        // The line editor redraws only what changed: the line as a terminal shows it.
        bool completed = false;
        for (int tries = 0; tries < 300 && !completed; ++tries) {
            readUntil(terminal, shown, "\x01never", shown.size(), 0.1);
            TerminalScreen screen(1000, 80);
            screen.feed(shown);
            for (const std::string& row : screen.rows())
                completed = completed || row == "vesk-host> set shape " + entry.second;
        }
        EXPECT_TRUE(completed) << shown;
        mark = shown.size();
        type(terminal, "\n");
        EXPECT_TRUE(shownOrKilled(pid, terminal, shown, "Shape: " + entry.second, mark, 30)) << shown;
        answered = shown.find("Shape: " + entry.second, mark);
    }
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
    ASSERT_TRUE(shownOrKilled(pid, terminal, shown, kPromptText, 0, 60)) << shown;

    std::size_t mark = shown.size();
    type(terminal, "wait shape Never 600\n");
    ASSERT_TRUE(shownOrKilled(pid, terminal, shown, "wait shape Never 600", mark, 10)) << shown;  // the terminal's echo
    // Long enough for the tool to be inside the wait.
    ::usleep(500000);
    mark = shown.size();
    const auto pressed = Clock::now();
    type(terminal, "\x03");
    EXPECT_TRUE(shownOrKilled(pid, terminal, shown, "vesk-host: wait: interrupted", mark, 30)) << shown;
    EXPECT_TRUE(shownOrKilled(pid, terminal, shown, kPromptText, mark, 30)) << shown;
    EXPECT_LT(Clock::now() - pressed, std::chrono::seconds(20));

    // Still the same session, with the plug-in loaded.
    mark = shown.size();
    type(terminal, "show shape\n");
    EXPECT_TRUE(shownOrKilled(pid, terminal, shown, "Shape: ", mark, 10)) << shown;
    EXPECT_TRUE(shownOrKilled(pid, terminal, shown, kPromptText, shown.find("Shape: ", mark), 30)) << shown;
    type(terminal, "quit\n");
    EXPECT_EQ(exitStatus(pid, terminal, shown), 0) << shown;
    EXPECT_NE(shown.find("closed after "), std::string::npos) << shown;
}

}  // namespace
}  // namespace vesk::test
