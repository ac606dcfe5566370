// vesk-host on the shell's test plug-in: buttons, values, waits and saved
// state, checked through what the tool prints in log mode.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include "installer/ReplaceFileDurably.h"
#include "tests/support/EndsWithin.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"
#include "tests/tools/HostToolRun.h"

namespace vesk::test {
namespace {

// The line printed right after `marker`, or "" when there is none.
std::string lineAfter(const std::string& text, const std::string& marker) {
    // The first match counts: where a command is echoed twice, the line after its first echo is
    // returned. A marker on the last line gives "", as nothing follows it.
    const std::vector<std::string> lines = outputLines(text);
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
        if (lines[i] == marker) return lines[i + 1];
    return "";
}

// Reads the block count from the line the tool prints on closing. Without such a line it gives -1,
// so a check for more than 0 fails both when no block ran and when the line is absent.
long audioBlocks(const std::string& out) {
    const std::string prefix = "closed after ";
    for (const std::string& line : outputLines(out))
        if (line.compare(0, prefix.size(), prefix) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    return -1;
}

TEST(HostToolOnTestPlugin, PressSetAndWaitShowWhatThePluginReports) {
    const ProgramResult run =
        runHostTool({kPlugin, "-c",
                     "press fire; wait detune 7; wait fire Idle; set shape Saw; set cutoff =0.5; set detune -3; "
                     "set enabled 0; sleep 0.2; quit"});
    ASSERT_TRUE(run.started) << run.error;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // The plug-in's worker answers the press; the tool shows it without being asked.
    const int pressed = linePosition(run.out, "> press fire");
    // Left unasserted on its own: pressed is known to be 0 or more, so a position of -1 fails the
    // comparison below.
    const int changed = linePosition(run.out, "Detune: 7 st");
    ASSERT_GE(pressed, 0) << run.out;
    EXPECT_GT(changed, pressed) << run.out;
    const std::vector<std::string> lines = outputLines(run.out);
    const int waited = linePosition(run.out, "> wait detune 7");
    // Also makes the cast to size_t below sound, since waited is then greater than 0.
    ASSERT_GT(waited, pressed) << run.out;
    bool reported = false;
    // Looks only at the lines between this command's echo and the next one, so output of a later
    // command cannot satisfy the check. An empty line is fine here, as index 0 of an empty string
    // reads as the null character.
    for (std::size_t i = static_cast<std::size_t>(waited) + 1; i < lines.size() && lines[i][0] != '>'; ++i)
        reported = reported || lines[i].rfind("wait: Detune shows \"7\" (after ", 0) == 0;
    EXPECT_TRUE(reported) << run.out;
    // Plain values go through the plug-in's own reading, "=" values are normalised.
    EXPECT_EQ(lineAfter(run.out, "> set shape Saw"), "Shape: Saw") << run.out;
    EXPECT_EQ(lineAfter(run.out, "> set cutoff =0.5"), "Cutoff: 632.5 Hz") << run.out;
    EXPECT_EQ(lineAfter(run.out, "> set detune -3"), "Detune: -3 st") << run.out;
    EXPECT_EQ(lineAfter(run.out, "> set enabled 0"), "Enabled: Off") << run.out;
    // The audio thread ran and was stopped before the plug-in was closed.
    EXPECT_GT(audioBlocks(run.out), 0) << run.out;
}

TEST(HostToolOnTestPlugin, SavedStateComesBackInThisAndAnotherProcess) {
    TempDir scratch("vesk-host-state");
    const std::string state = scratch.file("quill.state");
    // Shape and detune are changed again after the save, so that Saw and 4 at the end can only
    // come from the load.
    const ProgramResult first =
        runHostTool({kPlugin, "-c",
                     "set shape Saw; set detune 4; set cutoff =0.25; save " + state +
                         "; set shape Sine; set detune 0; load " + state + "; show shape; show detune"});
    ASSERT_TRUE(first.started) << first.error;
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(lineAfter(first.out, "> show shape"), "Shape: Saw") << first.out;
    EXPECT_EQ(lineAfter(first.out, "> show detune"), "Detune: 4 st") << first.out;
    // The cutoff's text is taken from this run instead of being written out here, and the second
    // process must show the same.
    const std::string savedCutoff = lineAfter(first.out, "> set cutoff =0.25");
    // Without this check a missing line would give "" here and in the second run, and the two
    // would compare equal.
    ASSERT_EQ(savedCutoff.compare(0, 8, "Cutoff: "), 0) << first.out;
    // The size the tool reports must match what is on disk.
    const std::string bytes = readFile(state);
    EXPECT_FALSE(bytes.empty());
    EXPECT_TRUE(hasLine(first.out, "save: " + std::to_string(bytes.size()) + " bytes of state written to " + state))
        << first.out;

    // A new process has only the file to go by: it sets nothing before the load.
    const ProgramResult second =
        runHostTool({kPlugin, "-c", "load " + state + "; show shape; show detune; show cutoff"});
    ASSERT_TRUE(second.started) << second.error;
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(lineAfter(second.out, "> show shape"), "Shape: Saw") << second.out;
    EXPECT_EQ(lineAfter(second.out, "> show detune"), "Detune: 4 st") << second.out;
    EXPECT_EQ(lineAfter(second.out, "> show cutoff"), savedCutoff) << second.out;
}

// A save replaces whatever lies under the state file's name or the name it
// is staged under (a link to the user's own file, a FIFO), never writing
// through it; a load follows a link to a state file, and refuses a FIFO or
// a folder at once instead of waiting on it.
TEST(HostToolOnTestPlugin, StateFilesAreNeverWrittenThroughOrWaitedOn) {
    TempDir scratch("vesk-host-planted");
    const std::string state = scratch.file("quill.state");
    const std::string staged = state + kStagedFileSuffix;
    // The target of the planted links; its text shows whether a save wrote through one.
    const std::string own = scratch.file("own.txt");
    const std::string fifo = scratch.file("pipe.state");
    ASSERT_TRUE(makeFolders(scratch.file("folder.state")));
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // plant puts the obstacle in place and returns false when the system call fails, which ends
    // the test instead of letting a case pass with nothing planted.
    struct Case {
        const char* what;
        std::function<bool()> plant;
    };
    const Case cases[] = {
        {"a link to the user's file under the name", [&] { return ::symlink(own.c_str(), state.c_str()) == 0; }},
        {"a link to the user's file at the stage", [&] { return ::symlink(own.c_str(), staged.c_str()) == 0; }},
        {"a FIFO under the name", [&] { return ::mkfifo(state.c_str(), 0644) == 0; }},
        {"a FIFO at the stage", [&] { return ::mkfifo(staged.c_str(), 0644) == 0; }},
    };
    // Both names are cleared before each case, because symlink and mkfifo fail on a name that
    // exists and the case before leaves its saved state under the first one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(state.c_str());
        ::unlink(staged.c_str());
        // Written afresh each time, so damage done in one case does not show up as a failure of
        // the next.
        ASSERT_TRUE(writeFile(own, "the user's own file\n"));
        ASSERT_TRUE(c.plant());
        ProgramResult run;
        // Opening a FIFO can block until the other end is opened, so the run gets a time limit; a
        // save that waits then fails the test instead of hanging it.
        ASSERT_TRUE(endsWithin(std::chrono::seconds(60), {state, staged}, [&] {
            run = runHostTool({kPlugin, "-c", "set detune 4; save " + state});
        })) << "the save waited on a FIFO";
        ASSERT_TRUE(run.started) << run.error;
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(readFile(own), "the user's own file\n");
        // The planted entry has been replaced by a regular file, and nothing is left under the
        // staging name.
        EXPECT_EQ(entryAt(state), "file");
        EXPECT_EQ(entryAt(staged), "none");
    }

    // The state file is the one saved by the last case above, with detune at 4.
    ASSERT_EQ(::symlink(state.c_str(), scratch.file("link.state").c_str()), 0);
    ProgramResult run;
    ASSERT_TRUE(endsWithin(std::chrono::seconds(60), {fifo}, [&] {
        // The first two loads fail, so --keep-going is needed for the load through the link and
        // the show to run at all. The exit code still reports the failures.
        run = runHostTool({kPlugin, "--keep-going", "-c",
                           "load " + fifo + "; load " + scratch.file("folder.state") + "; load " +
                               scratch.file("link.state") + "; show detune"});
    })) << "the load waited on a FIFO";
    ASSERT_TRUE(run.started) << run.error;
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("load: " + fifo + " is not a regular file\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("load: cannot read " + scratch.file("folder.state") + ": Is a directory\n"),
              std::string::npos)
        << run.err;
    // One line for each refused load, and none for the link.
    EXPECT_EQ(outputLines(run.err).size(), 2u) << run.err;
    // The new process sets no detune itself, so the 4 must have come through the link.
    EXPECT_EQ(lineAfter(run.out, "> show detune"), "Detune: 4 st") << run.out;
}

TEST(HostToolOnTestPlugin, CommandsComeFromScriptsAndStdinAlike) {
    TempDir scratch("vesk-host-script");
    const std::string script = scratch.file("commands.txt");
    // Comments, blank lines, blanks around a command and a quoted text.
    ASSERT_TRUE(writeFile(script, "# set the shape\n\n  set shape Saw  \n# and wait for it\nwait shape \"Saw\" 5\n"));
    // The indented command must work as if it had no blanks around it, and the comments and the
    // blank line must not fail the run.
    const ProgramResult fromScript = runHostTool({kPlugin, "--script", script});
    ASSERT_TRUE(fromScript.started) << fromScript.error;
    EXPECT_EQ(fromScript.exitCode, 0) << fromScript.err;
    EXPECT_TRUE(hasLine(fromScript.out, "Shape: Saw")) << fromScript.out;
    // The echo keeps the command as it was written, quotes included.
    EXPECT_TRUE(hasLine(fromScript.out, "> wait shape \"Saw\" 5")) << fromScript.out;

    // Neither -c nor --script is given here, so the tool takes its commands from standard input,
    // the text passed as the second argument.
    const ProgramResult fromStdin = runProgram(
        [] {
            std::vector<std::string> command = targetProgramPrefix();
            command.push_back(VESK_HOST_TOOL);
            command.push_back(kPlugin);
            return command;
        }(),
        "set shape Sine\n# comment\nset detune 2\n");
    ASSERT_TRUE(fromStdin.started) << fromStdin.error;
    EXPECT_EQ(fromStdin.exitCode, 0) << fromStdin.err;
    EXPECT_TRUE(hasLine(fromStdin.out, "Shape: Sine")) << fromStdin.out;
    EXPECT_TRUE(hasLine(fromStdin.out, "Detune: 2 st")) << fromStdin.out;
}

}  // namespace
}  // namespace vesk::test
