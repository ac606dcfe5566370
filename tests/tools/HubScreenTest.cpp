// The hub's screen in an 80x24 terminal: vesk-host folds it so the message
// block, every control and all 25 states stay in view above the newest notes
// and the prompt; "show all" keeps the long form, one parameter a line.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "config/KnownPlugins.h"
#include "tests/support/HubVersion.h"
#include "tests/support/TempDir.h"
#include "tests/tools/HostToolRun.h"
#include "tools/host/Console.h"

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
    // Screen mode as in a terminal of 24 rows, after a session's worth of notes.
    std::deque<std::string> notes;
    for (int i = 1; i <= 8; ++i) notes.push_back("note " + std::to_string(i));
    const std::vector<std::string> drawn = host::screenModeLines(title, screen, notes, 24, true);
    std::string picture;
    for (const std::string& line : drawn) picture += line + "\n";
    picture += "vesk-host> ";
    EXPECT_LE(drawn.size() + 1, 24u) << picture;
    // The top stays in view: the whole screen, then the newest notes.
    ASSERT_GE(drawn.size(), shown.size()) << picture;
    EXPECT_EQ(std::vector<std::string>(drawn.begin(), drawn.begin() + 2), title) << picture;
    EXPECT_EQ(drawn.back(), "note 8") << picture;
    for (const std::string& line : drawn) EXPECT_LE(line.size(), 80u) << line;

    EXPECT_EQ(screen.at(0).rfind("+-- Info / Info 2 ---", 0), 0u) << picture;
    EXPECT_EQ(screen.at(1).rfind("| Back up your MPC drive, then ", 0), 0u) << picture;
    EXPECT_EQ(screen.at(2).rfind("| touch I ACCEPT (step 1). ", 0), 0u) << picture;
    for (const char* control : {"Plugin", "Status", "Action", "Check", "Update All", "Restart", "Hub", "Update Hub",
                                "Accept", "Step", "Progress", "Guide", "Summary", "Plugin List", "Check Info",
                                "Accepted", "Uninstall"})
        EXPECT_TRUE(hasCell(screen, control)) << control << "\n" << picture;
    for (const KnownPlugin& plugin : knownPlugins) {
        const std::string cell = std::string(plugin.id) + " To install";
        EXPECT_NE(picture.find(cell), std::string::npos) << cell << "\n" << picture;
    }
    // A text too long for its half of the screen is cut, and marked so.
    EXPECT_NE(picture.find("Accepted     Not accepted yet (page IN~"), std::string::npos) << picture;

    // The long form: every parameter on its own line, texts whole.
    const std::vector<std::string> all = shownAfter(run.out, "> show all");
    EXPECT_EQ(all.size(), 2u + 4u + 42u) << run.out;
    EXPECT_TRUE(hasLine(run.out, "17  Accepted     Not accepted yet (page INSTALL)")) << run.out;
    EXPECT_TRUE(hasLine(run.out, "18  State VsGf   To install")) << run.out;
}

}  // namespace
}  // namespace vesk::test
