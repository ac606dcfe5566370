// The hub's screen in an 80x24 terminal: vesk-host folds it so the message
// block, every control and all 25 states stay in view above the newest notes
// and the prompt; "show all" keeps the long form, one parameter a line.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "config/KnownPlugins.h"
#include "tests/support/HubVersion.h"
#include "tests/support/TempDir.h"
#include "tests/tools/HostTerminal.h"
#include "tests/tools/HostToolRun.h"
#include "tools/host/Commands.h"
#include "tools/host/HelpPages.h"
#include "tools/host/TerminalPicture.h"

namespace vesk::test {
namespace {

// The title and screen that "show" printed after the line `marker`: from the
// title up to the next command's echo.
std::vector<std::string> shownAfter(const std::string& out, const std::string& marker) {
    const std::vector<std::string> lines = outputLines(out);
    std::size_t i = 0;
    while (i < lines.size() && lines[i] != marker) ++i;
    while (i < lines.size() && lines[i] != hubTitleLine()) ++i;
    std::vector<std::string> shown;
    for (; i < lines.size() && lines[i].rfind("> ", 0) != 0; ++i) shown.push_back(lines[i]);
    return shown;
}

// A cell starts a line or follows the gap, and its name is followed by the
// gap or ends the line ("Check" is not "Check Info").
bool hasCell(const std::vector<std::string>& lines, const std::string& name) {
    for (const std::string& line : lines) {
        const std::string padded = "  " + line + "  ";
        if (padded.find("  " + name + "  ") != std::string::npos) return true;
    }
    return false;
}

TEST(HostToolOnHub, ScreenFitsAnEightyByTwentyFourTerminal) {
    TempDir folder("vesk-host-screen");
    ASSERT_FALSE(folder.path().empty());
    // Once the guide's first step is on Info 2, start-up has settled.
    const ProgramResult run = runHostTool(
        {VESK_HUB_TESTING_LIBRARY, "-c", "wait info2 \"touch I ACCEPT (step 1).\" 60; show; show all; quit"},
        hubEnvironment(folder.path()));
    ASSERT_TRUE(run.started) << run.error;
    ASSERT_EQ(run.exitCode, 0) << run.err << run.out;

    const std::vector<std::string> shown = shownAfter(run.out, "> show");
    ASSERT_GE(shown.size(), 2u) << run.out;
    const std::vector<std::string> title(shown.begin(), shown.begin() + 2);
    const std::vector<std::string> screen(shown.begin() + 2, shown.end());
    // Screen mode as in a terminal of 24 rows, after a burst of notes: the
    // screen keeps the title's first line, the rest starts the transcript.
    std::deque<std::string> notes = {title[1]};
    for (int i = 1; i <= 8; ++i) notes.push_back("note " + std::to_string(i));
    std::vector<std::string> top = {title[0]};
    top.insert(top.end(), screen.begin(), screen.end());
    const host::TerminalPicture drawn = host::pictureFor(top, notes, 0, 24, 80, true);
    std::string picture;
    for (const std::string& line : drawn.rows) picture += line + "\n";
    picture += "vesk-host> ";
    EXPECT_TRUE(drawn.fits);
    EXPECT_LE(drawn.rows.size() + 1, 24u) << picture;
    // The top stays in view: the whole screen, then as many of the newest
    // notes as the rest holds, six at least.
    ASSERT_EQ(drawn.rows.size(), 23u) << picture;
    ASSERT_GE(drawn.rows.size(), top.size() + 6) << picture;
    EXPECT_EQ(
        std::vector<std::string>(drawn.rows.begin(), drawn.rows.begin() + static_cast<std::ptrdiff_t>(top.size())), top)
        << picture;
    EXPECT_EQ(std::vector<std::string>(drawn.rows.begin() + static_cast<std::ptrdiff_t>(top.size()), drawn.rows.end()),
              std::vector<std::string>(notes.end() - static_cast<std::ptrdiff_t>(23 - top.size()), notes.end()))
        << picture;
    for (const std::string& line : drawn.rows) EXPECT_LE(line.size(), 80u) << line;

    EXPECT_EQ(screen.at(0).rfind("+-- Info / Info 2 ---", 0), 0u) << picture;
    EXPECT_EQ(screen.at(1).rfind("| Back up your MPC drive, then ", 0), 0u) << picture;
    EXPECT_EQ(screen.at(2).rfind("| touch I ACCEPT (step 1). ", 0), 0u) << picture;
    for (const char* control :
         {"Plugin", "Status", "Action", "Check", "Update All", "Restart", "Hub", "Update Hub", "Accept", "Step",
          "Progress", "Guide", "Summary", "Plugin List", "Check Info", "Accepted", "Uninstall"})
        EXPECT_TRUE(hasCell(screen, control)) << control << "\n" << picture;
    // All 25 share one state: one group of them, in their order.
    std::string group;
    bool inGroup = false;
    for (const std::string& line : screen) {
        if (line.rfind("To install  ", 0) == 0)
            inGroup = true;
        else if (line.rfind("            ", 0) != 0)
            inGroup = false;
        if (inGroup) group += line.substr(12) + " ";
    }
    std::string ids;
    for (const KnownPlugin& plugin : knownPlugins) ids += std::string(plugin.id) + " ";
    EXPECT_EQ(group, ids) << picture;
    // A text too long for its half of the screen is cut, and marked so.
    EXPECT_NE(picture.find("Accepted     Not accepted yet (page IN~"), std::string::npos) << picture;

    // The long form: every parameter on its own line, texts whole.
    const std::vector<std::string> all = shownAfter(run.out, "> show all");
    EXPECT_EQ(all.size(), 2u + 4u + 42u) << run.out;
    EXPECT_TRUE(hasLine(run.out, "17  Accepted     Not accepted yet (page INSTALL)")) << run.out;
    EXPECT_TRUE(hasLine(run.out, "18  State VsGf   To install")) << run.out;
}

// The hub's commands run on a terminal of 80x24, as in a terminal window:
// what it shows after `commands`, without the line the tool leaves at its
// end for the shell's prompt.
std::vector<std::string> terminalAfter(const std::string& commands, const std::string& folder, int& status,
                                       std::string& shown) {
    std::vector<std::string> argv = targetProgramPrefix();
    for (const std::string& argument : {std::string(VESK_HOST_TOOL), std::string(VESK_HUB_TESTING_LIBRARY),
                                        std::string("-k"), std::string("-c"), commands})
        argv.push_back(argument);
    int terminal = -1;
    const pid_t pid = startOnTerminal(argv, terminal, 24, 80, hubEnvironment(folder));
    if (pid <= 0) {
        ADD_FAILURE() << "no terminal";
        return {};
    }
    status = exitStatus(pid, terminal, shown);
    std::string drawn = shown;
    if (drawn.size() >= 2 && drawn.compare(drawn.size() - 2, 2, "\r\n") == 0) drawn.resize(drawn.size() - 2);
    TerminalScreen screen(24, 80);
    screen.feed(drawn);
    return screen.rows();
}

std::string pictureOf(const std::vector<std::string>& rows) {
    std::string text;
    for (const std::string& row : rows) text += "|" + row + "\n";
    return text;
}

const std::string kSettled = "wait info2 \"touch I ACCEPT (step 1).\" 60; ";

// A burst of errors after tall answers (a list of 25, a help page): the
// title and the screen stay at the top, the errors stay in view below it,
// and nothing of the taller answers is left over anywhere.
TEST(HostToolOnHub, ABurstOfErrorsStaysInViewBelowTheScreenAndTallerAnswersLeaveNothing) {
    TempDir folder("vesk-host-burst");
    ASSERT_FALSE(folder.path().empty());
    int status = -1;
    std::string shown;
    const std::vector<std::string> rows =
        terminalAfter(kSettled + "select; help; select kiln; zz1; zz2; zz3", folder.path(), status, shown);
    const std::string picture = pictureOf(rows);
    EXPECT_EQ(status, 1) << picture;
    ASSERT_EQ(rows.size(), 24u);
    EXPECT_EQ(rows[0], hubTitleLine()) << picture;
    EXPECT_EQ(rows[1].rfind("+-- Info / Info 2 ---", 0), 0u) << picture;
    EXPECT_EQ(rows[2].rfind("| Back up your MPC drive, then ", 0), 0u) << picture;
    // The row with "Accept" alone (17 controls in two columns) has nothing after it.
    EXPECT_NE(std::find(rows.begin(), rows.end(), "Accept       Idle"), rows.end()) << picture;
    const auto end = std::find_if(rows.begin(), rows.end(),
                                  [](const std::string& row) { return row.rfind("closed after ", 0) == 0; });
    ASSERT_NE(end, rows.end()) << picture;
    ASSERT_GE(end - rows.begin(), 6) << picture;
    std::vector<std::string> burst(end - 5, end);
    const auto error = [](const std::string& command) {
        return "error: -c \"" + command + "\": " + command + ": unknown command; \"help\" lists the commands";
    };
    EXPECT_EQ(burst, (std::vector<std::string>{error("zz1"), "> zz2", error("zz2"), "> zz3", error("zz3")})) << picture;
    for (const char* leftover : {"entries:", "Crumblebit", "normalised", "page 1 of", "Plugin shows"})
        for (const std::string& row : rows)
            EXPECT_EQ(row.find(leftover), std::string::npos) << leftover << "\n" << picture;
}

// help shows one page whole, with what follows it, the screen giving way
// below its title for as long as the page is the latest answer.
TEST(HostToolOnHub, HelpShowsAPageWholeInAnEightyByTwentyFourTerminal) {
    TempDir folder("vesk-host-help");
    ASSERT_FALSE(folder.path().empty());
    int status = -1;
    std::string shown;
    const std::vector<std::string> rows = terminalAfter(kSettled + "help", folder.path(), status, shown);
    const std::string picture = pictureOf(rows);
    EXPECT_EQ(status, 0) << picture;
    ASSERT_EQ(rows.size(), 24u);
    EXPECT_EQ(rows[0], hubTitleLine()) << picture;
    std::string text = host::CommandRunner::helpText();
    text.pop_back();
    const std::vector<std::string> pages = host::helpPages(text);
    ASSERT_GE(pages.size(), 2u);
    std::vector<std::string> expected = {"> help"};
    for (const std::string& line : outputLines(pages[0])) expected.push_back(line);
    expected.push_back("(page 1 of " + std::to_string(pages.size()) +
                       "; \"help 2\" next; \"help all\" all of it, \"help show\" one command)");
    const auto echo = std::find(rows.begin(), rows.end(), "> help");
    ASSERT_NE(echo, rows.end()) << picture;
    ASSERT_LE(static_cast<std::size_t>(rows.end() - echo), rows.size());
    ASSERT_GE(static_cast<std::size_t>(rows.end() - echo), expected.size() + 1) << picture;
    EXPECT_EQ(std::vector<std::string>(echo, echo + static_cast<std::ptrdiff_t>(expected.size())), expected) << picture;
    EXPECT_EQ(echo[static_cast<std::ptrdiff_t>(expected.size())].rfind("closed after ", 0), 0u) << picture;
    // Between the title and the page: the screen's top and the row that says the rest gives way.
    EXPECT_NE(echo[-1].find("more rows of the screen: the next command brings them back"), std::string::npos)
        << picture;
}

}  // namespace
}  // namespace vesk::test
