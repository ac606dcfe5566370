// vesk-host on the hub itself: it starts, shows its start-up message, takes
// the terms and chooses plug-ins from its list, and closes promptly.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "config/KnownPlugins.h"
#include "installer/FileHelpers.h"
#include "tests/support/HubVersion.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"
#include "tests/tools/HostToolRun.h"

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
                                 "wait info Thank you. 60; select 1; show plugin; select " + lowerCase(last) +
                                 "; show plugin; select " + knownPlugins[0].displayName + "; show plugin; quit";
    const ProgramResult run = runHostTool({VESK_HUB_TESTING_LIBRARY, "-c", commands}, hubEnvironment(folder.path()));
    ASSERT_TRUE(run.started) << run.error;
    EXPECT_EQ(run.exitCode, 0) << run.err << run.out;
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> lines = outputLines(run.out);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], hubTitleLine());
    // Something is on "Info" from the start.
    const std::string info = answerAfter(run.out, "> show info", "Info: ");
    EXPECT_GT(info.size(), std::string("Info: ").size()) << run.out;
    const std::string waited = answerAfter(run.out, "> wait info \"" + guide + "\" !~\"failed\" 60", "wait: ");
    EXPECT_EQ(waited.rfind("wait: Info shows \"" + guide + "\" (matched \"" + guide + "\", after ", 0), 0u) << run.out;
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
    // select says at once what it chose.
    EXPECT_EQ(answerAfter(run.out, "> select 1", "select: "), "select: Plugin shows \"" + second + "\"") << run.out;
    for (std::size_t i = 0; i < chosen.size(); ++i) EXPECT_EQ(answers[i], "Plugin: " + chosen[i]);
}

// What the hub shows is the hub's: a press of a state, a number on the
// progress bar or a step chosen by hand are undone at once, and say so.
TEST(HostToolOnHub, WritesToWhatTheHubShowsAreUndone) {
    TempDir folder("vesk-host-shown");
    ASSERT_FALSE(folder.path().empty());
    const std::string state = "st" + lowerCase(knownPlugins[0].id);
    const std::string commands = "wait info2 \"touch I ACCEPT (step 1).\" 60; press " + state + "; show " + state +
                                 "; set progress =0.5; set step Ready; set " + state + " Update; show info2; quit";
    const ProgramResult run = runHostTool({VESK_HUB_TESTING_LIBRARY, "-c", commands}, hubEnvironment(folder.path()));
    ASSERT_TRUE(run.started) << run.error;
    EXPECT_EQ(run.exitCode, 0) << run.err << run.out;
    const std::string stateName = std::string("State ") + knownPlugins[0].id;
    EXPECT_EQ(answerAfter(run.out, "> show " + state, stateName + ": "), stateName + ": To install") << run.out;
    EXPECT_EQ(answerAfter(run.out, "> set progress =0.5", "Progress: "), "Progress: 0.00 (unchanged)") << run.out;
    EXPECT_EQ(answerAfter(run.out, "> set step Ready", "Step: "), "Step: Accept (unchanged)") << run.out;
    EXPECT_EQ(answerAfter(run.out, "> set " + state + " Update", stateName + ": "),
              stateName + ": To install (unchanged)")
        << run.out;
    // Nothing of it was taken for a command: the reminder still stands.
    EXPECT_EQ(answerAfter(run.out, "> show info2", "Info 2: "), "Info 2: touch I ACCEPT (step 1).") << run.out;
}

struct FolderCase {
    const char* hubFolder;  // inside the scratch folder
    bool inWorkTree;
};

// vesk-host says where the hub will write, and warns when that is inside a
// source tree (a folder holding ".git" at or above it).
TEST(HostToolOnHub, SaysWhereTheHubWritesAndWarnsInsideAWorkTree) {
    const FolderCase cases[] = {
        {"drive/VST2 Plugins/Studio Vesk - VST - Vesk Hub", false},
        {"project/build/VST2 Plugins/Studio Vesk - VST - Vesk Hub", true},
    };
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.hubFolder);
        TempDir scratch("vesk-host-folders");
        ASSERT_TRUE(makeFolders(scratch.file("project/.git")));
        const std::string hub = scratch.file(c.hubFolder);
        ASSERT_TRUE(makeFolders(hub));
        const ProgramResult run = runHostTool({VESK_HUB_TESTING_LIBRARY, "-c", "quit"}, hubEnvironment(hub));
        ASSERT_TRUE(run.started) << run.error;
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // Every line fits 80 columns; long paths are folded.
        for (const std::string& line : outputLines(run.out + run.err)) EXPECT_LE(line.size(), 80u) << line;
        const std::string out = unfolded(run.out);
        EXPECT_EQ(answerAfter(out, outputLines(out)[1], "hub folder: "),
                  "hub folder: " + hub + " (the hub's log and terms; MPC_PLUGIN_FOLDER names another)")
            << run.out;
        const std::string plugins = hub.substr(0, hub.find_last_of('/'));
        EXPECT_TRUE(hasLine(out, "plug-ins folder: " + plugins + " (installs and uninstalls go here)")) << run.out;
        if (c.inWorkTree) {
            EXPECT_EQ(unfolded(run.err), "vesk-host: warning: the plug-ins folder lies inside the work tree " +
                                             scratch.file("project") +
                                             "; the hub will write there (set MPC_PLUGIN_FOLDER to a scratch "
                                             "folder)\n");
        } else {
            EXPECT_EQ(run.err, "");
        }
    }
}

// The hub's names as a newcomer types them: a plug-in by the start of its
// name or of a word in it, several named rather than guessed, a list entry
// in any case, and a typo answered with the nearest names.
TEST(HostToolOnHub, PartialNamesChooseOneEntryNameSeveralAndTyposGetTheNearest) {
    TempDir folder("vesk-host-names");
    ASSERT_FALSE(folder.path().empty());
    // The plug-ins starting a letter that several share, and one starting a word only one has.
    std::string shared;
    std::vector<std::string> sharing;
    for (char letter = 'A'; letter <= 'Z' && sharing.size() < 2; ++letter) {
        sharing.clear();
        for (const KnownPlugin& plugin : knownPlugins)
            if (plugin.displayName[0] == letter) sharing.push_back(plugin.displayName);
        shared = std::string(1, letter);
    }
    ASSERT_GE(sharing.size(), 2u);
    const std::string chosen = knownPlugins[3].displayName;
    const std::string start = lowerCase(
        std::string(chosen).substr(0, chosen.find(' ') == std::string::npos ? chosen.size() - 1 : chosen.find(' ')));
    std::size_t alike = 0;
    for (const KnownPlugin& plugin : knownPlugins) alike += lowerCase(plugin.displayName).rfind(start, 0) == 0 ? 1 : 0;
    ASSERT_EQ(alike, 1u) << start;
    std::string typo = lowerCase(chosen);
    typo.erase(typo.size() - 2, 1);  // a letter left out
    const ProgramResult run =
        runHostTool({VESK_HUB_TESTING_LIBRARY, "-k", "-c",
                     "select " + start + "; show plugin; select " + lowerCase(shared) +
                         "; set pluginlist open; show pluginlist; press chek; shwo; select " + typo + "; quit"},
                    hubEnvironment(folder.path()));
    ASSERT_TRUE(run.started) << run.error;
    EXPECT_EQ(run.exitCode, 1) << run.err << run.out;
    EXPECT_EQ(answerAfter(run.out, "> show plugin", "Plugin: "), "Plugin: " + chosen) << run.out;
    EXPECT_EQ(answerAfter(run.out, "> show pluginlist", "Plugin List: "), "Plugin List: Open") << run.out;
    std::string several;
    for (std::size_t k = 0; k < sharing.size(); ++k)
        several += (k == 0 ? "\"" : k + 1 == sharing.size() ? " or \"" : ", \"") + sharing[k] + "\"";
    const std::vector<std::string> errors = outputLines(unfolded(run.err));
    ASSERT_EQ(errors.size(), 4u) << run.err;
    EXPECT_EQ(errors[0], "vesk-host: -c \"select " + lowerCase(shared) +
                             "\": select: Plugin has several entries for \"" + lowerCase(shared) + "\": " + several +
                             "; give more of it");
    EXPECT_EQ(errors[1],
              "vesk-host: -c \"press chek\": press: no parameter \"chek\"; did you mean check? "
              "(\"show\" lists them all)");
    EXPECT_EQ(errors[2],
              "vesk-host: -c \"shwo\": shwo: unknown command; did you mean show? \"help\" lists the commands");
    EXPECT_EQ(errors[3], "vesk-host: -c \"select " + typo + "\": select: no entry \"" + typo +
                             "\" in Plugin; "
                             "did you mean \"" +
                             chosen + "\"? \"select\" alone lists them");
}

// --scratch-drive: the hub runs from a copy on a drive laid out like the
// workstation's in TMPDIR and writes only there, whatever MPC_PLUGIN_FOLDER
// says; the drive is gone after the run unless --keep-scratch-drive kept it.
TEST(HostToolOnHub, RunsFromAScratchDriveRemovedAfterTheRunUnlessKept) {
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "kept" : "removed");
        TempDir elsewhere("vesk-host-elsewhere");
        TempDir temporary("vesk-host-tmpdir");
        ASSERT_FALSE(elsewhere.path().empty() || temporary.path().empty());
        std::vector<std::string> environment = hubEnvironment(elsewhere.path());
        environment.push_back("TMPDIR=" + temporary.path());
        const ProgramResult run =
            // Touched during the start-up check, "accept" goes first and the check's outcome follows on "Info".
            runHostTool({keep ? "--keep-scratch-drive" : "--scratch-drive", VESK_HUB_TESTING_LIBRARY, "-c",
                         "press accept; wait accepted \"Licence agreement accepted\" 60; quit"},
                        environment);
        ASSERT_TRUE(run.started) << run.error;
        EXPECT_EQ(run.exitCode, 0) << run.err << run.out;
        const std::string prefix = "scratch drive: ";
        const std::string suffix = keep ? " (kept after the run)" : " (removed at the end)";
        const std::string out = unfolded(run.out);
        const std::string line = answerAfter(out, outputLines(out)[1], prefix);
        ASSERT_GT(line.size(), prefix.size() + suffix.size()) << run.out;
        ASSERT_EQ(line.substr(line.size() - suffix.size()), suffix) << run.out;
        const std::string drive = line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());
        const std::string hub = drive + "/VST2 Plugins/Studio Vesk - VST - Vesk Hub";
        EXPECT_EQ(drive.rfind(temporary.path() + "/vesk-host-drive-", 0), 0u) << drive;
        EXPECT_TRUE(hasLine(out, "hub folder: " + hub + " (the hub's log and terms; MPC_PLUGIN_FOLDER names another)"))
            << run.out;
        EXPECT_FALSE(fileExists(elsewhere.file("licence-accepted.txt")));
        EXPECT_FALSE(fileExists(elsewhere.file("hub_log.txt")));
        std::vector<std::string> left;
        ASSERT_TRUE(vesk::listFolder(temporary.path(), left));
        if (keep) {
            EXPECT_TRUE(fileExists(hub + "/licence-accepted.txt"));
            EXPECT_TRUE(fileExists(hub + "/" +
                                   std::string(VESK_HUB_TESTING_LIBRARY)
                                       .substr(std::string(VESK_HUB_TESTING_LIBRARY).find_last_of('/') + 1)));
            EXPECT_EQ(left.size(), 1u);
        } else {
            // The hub wrote its terms there, and all of it went.
            EXPECT_TRUE(left.empty()) << left.front();
        }
    }
}

}  // namespace
}  // namespace vesk::test
