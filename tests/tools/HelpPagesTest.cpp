// The command help in pages: whole entries on each page, none longer than
// asked unless one entry is; one command's entries; the commands it names.
#include <gtest/gtest.h>

#include <algorithm>

#include "tools/host/Commands.h"
#include "tools/host/HelpPages.h"

namespace vesk::host {
namespace {

std::size_t linesOf(const std::string& text) {
    return 1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

const std::string kHelp =
    "commands:\n"
    "  show [ID]     one\n"
    "                two\n"
    "  press ID      three\n"
    "  wait ID TEXT  four\n"
    "                five\n"
    "  wait ID ~T    six\n"
    "A paragraph of\n"
    "three lines that\n"
    "stay together.";

TEST(HelpPages, PagesHoldWholeEntriesAndEveryLineOnce) {
    const std::vector<std::string> pages = helpPages(kHelp, 4);
    const std::vector<std::string> expected = {
        "commands:\n  show [ID]     one\n                two\n  press ID      three",
        "  wait ID TEXT  four\n                five\n  wait ID ~T    six",
        "A paragraph of\nthree lines that\nstay together.",
    };
    EXPECT_EQ(pages, expected);
    // An entry longer than a page gets a page of its own.
    EXPECT_EQ(helpPages(kHelp, 1).size(), 6u);
    EXPECT_EQ(helpPages(kHelp, 100), std::vector<std::string>{kHelp});
}

TEST(HelpPages, OneCommandsEntriesAndTheNamesListed) {
    EXPECT_EQ(helpFor(kHelp, "wait"), "  wait ID TEXT  four\n                five\n  wait ID ~T    six");
    EXPECT_EQ(helpFor(kHelp, "press"), "  press ID      three");
    EXPECT_EQ(helpFor(kHelp, "ID"), "");
    EXPECT_EQ(helpFor(kHelp, "stay"), "");
    EXPECT_EQ(helpCommandNames(kHelp), (std::vector<std::string>{"show", "press", "wait"}));
    EXPECT_EQ(commandHint(kHelp, "wiat"), "did you mean wait? \"help\" lists the commands");
    EXPECT_EQ(commandHint(kHelp, "frobnicate"), "\"help\" lists the commands");
}

// The tool's own help: each page, with the line after it, fits what a
// 24-row terminal leaves below the screen's title and the command's echo;
// together they hold every line; every command the tool runs is described.
TEST(HelpPages, TheToolsHelpFitsATerminalPageByPage) {
    std::string text = CommandRunner::helpText();
    text.pop_back();
    const std::vector<std::string> pages = helpPages(text);
    ASSERT_GE(pages.size(), 2u);
    std::string joined;
    for (const std::string& page : pages) {
        EXPECT_LE(linesOf(page), kHelpPageLines) << page;
        joined += (joined.empty() ? "" : "\n") + page;
    }
    EXPECT_EQ(joined, text);
    const std::vector<std::string> names = helpCommandNames(text);
    for (const char* command : {"show", "press", "set", "select", "wait", "save", "load", "sleep", "help", "quit"})
        EXPECT_NE(std::find(names.begin(), names.end(), command), names.end()) << command;
}

}  // namespace
}  // namespace vesk::host
