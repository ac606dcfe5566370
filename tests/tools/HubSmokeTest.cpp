// vesk-host on the hub itself: it starts, shows its start-up message, takes
// the terms and chooses plug-ins from its list, and closes promptly.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "tests/tools/HostToolRun.h"
#include "config/KnownPlugins.h"
#include "tests/support/TempDir.h"

namespace vesk::test {
namespace {

std::string lowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

TEST(HostToolOnHub, StartsAcceptsTermsSelectsAndQuits) {
    TempDir folder("vesk-host-hub");
    ASSERT_FALSE(folder.path().empty());
    const std::string second = knownPlugins[1].displayName;
    const std::string last = knownPlugins[knownPluginCount - 1].displayName;
    // The guide's first step spans Info and Info 2; the wait reads them as one text.
    const std::string guide = "Back up your MPC drive, then touch I ACCEPT (step 1).";
    const std::string commands = "show info; wait info \"" + guide + "\" !~\"failed\" 60; press accept; " +
                                 "wait info Thank you. 60; select 1; show plugin; select " +
                                 lowerCase(last) + "; show plugin; select " + knownPlugins[0].displayName +
                                 "; show plugin; quit";
    const ProgramResult run = runHostTool({VESK_HUB_TESTING_LIBRARY, "-c", commands},
                                          {"MPC_PLUGIN_FOLDER=" + folder.path(),
                                           "VESK_TEST_SERVER_ORIGIN=https://127.0.0.1:1"});
    ASSERT_TRUE(run.started) << run.error;
    EXPECT_EQ(run.exitCode, 0) << run.err << run.out;
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> lines = outputLines(run.out);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Vesk Hub by Studio Vesk (VKhb, version 1202)");
    // Something is on "Info" from the start.
    const std::string info = answerAfter(run.out, "> show info", "Info: ");
    EXPECT_GT(info.size(), std::string("Info: ").size()) << run.out;
    const std::string waited = answerAfter(run.out, "> wait info \"" + guide + "\" !~\"failed\" 60", "wait: ");
    EXPECT_EQ(waited.rfind("wait: Info shows \"" + guide + "\" (matched \"" + guide + "\", after ", 0), 0u)
        << run.out;
    // Accepting is answered on "Info", shown as the two-line message block.
    const int thanks = linePosition(run.out, "Info: Thank you.");
    ASSERT_GE(thanks, 0) << run.out;
    EXPECT_GT(thanks, linePosition(run.out, "> press accept")) << run.out;
    EXPECT_EQ(lines[static_cast<std::size_t>(thanks) + 1].rfind("Info 2:", 0), 0u) << run.out;
    // By position, by text in any case, by exact text.
    const std::vector<std::string> chosen = {second, last, knownPlugins[0].displayName};
    std::vector<std::string> answers;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == "> show plugin")
            answers.push_back(answerAfter(run.out, lines[i], "Plugin: ", static_cast<int>(i)));
    ASSERT_EQ(answers.size(), chosen.size()) << run.out;
    for (std::size_t i = 0; i < chosen.size(); ++i) EXPECT_EQ(answers[i], "Plugin: " + chosen[i]);
}

}  // namespace
}  // namespace vesk::test
