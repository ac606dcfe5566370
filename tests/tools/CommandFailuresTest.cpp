// vesk-host's failures: a failed wait ends a script with status 1 and says
// what it waited for and what it saw; bad commands say why and change
// nothing; bad usage and unloadable plug-ins give status 2.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"
#include "tests/tools/HostToolRun.h"

namespace vesk::test {
namespace {

// What the tool printed after `marker` up to the closing line.
std::string screenAfter(const std::string& out, const std::string& marker) {
    const std::size_t start = out.find(marker + "\n");
    if (start == std::string::npos) return "";
    const std::size_t end = out.find("closed after ", start);
    return out.substr(start + marker.size() + 1,
                      end == std::string::npos ? std::string::npos : end - start - marker.size() - 1);
}

struct FailedWaitCase {
    const char* command;
    const char* message;
};

TEST(HostToolFailures, FailedWaitEndsTheScriptAndNamesItsLineTextsAwaitedAndSeen) {
    const FailedWaitCase cases[] = {
        // The text seen is the one show prints, with its unit.
        {"wait detune 5 0.2", "wait: Detune did not show \"5\" within 0.2 s; last seen: \"0 st\""},
        {"wait shape ~Tri 0.1", "wait: Shape did not show a text containing \"Tri\" within 0.1 s; last seen: \"Saw\""},
        {"wait shape \"Saw \" 0", "wait: Shape did not show \"Saw \" within 0 s; last seen: \"Saw\""},
        {"wait shape \"Sine\" ~\"Squ\" 0.1",
         "wait: Shape did not show \"Sine\" or a text containing \"Squ\" within 0.1 s; last seen: \"Saw\""},
        // A failure text ends the wait at once (the limit would keep it a day).
        {"wait shape \"Sine\" !\"Saw\" 86400", "wait: Shape shows \"Saw\" (matched \"Saw\", a failure, after "},
        {"wait shape !~aw 86400", "wait: Shape shows \"Saw\" (a failure, after "},
        // A malformed limit is refused instead of being waited for as text.
        {"wait shape Saw 5x", "wait: \"5x\" is not a time limit"},
        {"wait shape Saw -1", "wait: \"-1\" is not a time limit"},
    };
    TempDir scratch("vesk-host-wait");
    for (const FailedWaitCase& c : cases) {
        SCOPED_TRACE(c.command);
        const std::string script = scratch.file("wait.txt");
        ASSERT_TRUE(writeFile(script, std::string("# blank and comment lines count\n\nset shape Saw\n") + c.command +
                                          "\nset detune 9\n"));
        const ProgramResult run = runHostTool({kPlugin, "--script", script});
        ASSERT_TRUE(run.started) << run.error;
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err.rfind("vesk-host: " + script + ":4: " + c.message, 0), 0u) << run.err;
        EXPECT_EQ(outputLines(run.err).size(), 1u) << run.err;
        EXPECT_TRUE(hasLine(run.out, "Shape: Saw")) << run.out;
        // The script stopped at the failure; the plug-in was still closed properly.
        EXPECT_FALSE(hasLine(run.out, "> set detune 9")) << run.out;
        EXPECT_FALSE(hasLine(run.out, "Detune: 9 st")) << run.out;
        EXPECT_NE(run.out.find("closed after "), std::string::npos) << run.out;
    }
}

TEST(HostToolFailures, BadCommandsSayWhyAndChangeNothing) {
    TempDir scratch("vesk-host-bad");
    const std::string garbage = scratch.file("garbage.state");
    ASSERT_TRUE(writeFile(garbage, "this is not a saved state of any plug-in"));
    const std::string missing = scratch.file("missing.state");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"set nosuch 1", "set: no parameter \"nosuch\"; give an index from 0 to 13"},
        {"set 14 1", "set: no parameter \"14\""},
        {"set cutoff =1.5", "set: normalised values run from 0 to 1; 1.5 is outside"},
        {"set cutoff =0.5x", "set: \"=\" wants a normalised number from 0 to 1, not \"0.5x\""},
        {"set detune", "set: no value given for Detune"},
        {"set shape \"Saw", "set: a quote is not closed"},
        {"press", "press: no parameter given"},
        {"press fire now", "press: one button at a time"},
        {"select Slot 03", "select: this plug-in has no \"plugin\" list"},
        {"wait detune", "wait: no text to wait for"},
        {"load " + missing, "load: cannot open " + missing + ": No such file or directory"},
        {"load " + garbage, "load: the plug-in refused the state in " + garbage},
        {"save", "save: no file given"},
        {"save " + scratch.file("no/such/folder/x.state"),
         "save: cannot write " + scratch.file("no/such/folder/x.state")},
        {"sleep soon", "sleep: wants a number of seconds from 0 to 86400, not \"soon\""},
        {"quit now", "quit: takes no arguments"},
        {"frobnicate 3", "frobnicate: unknown command"},
    };
    std::string script;
    for (const auto& c : cases) script += c.first + "\n";
    script += "show\n";
    ASSERT_TRUE(writeFile(scratch.file("bad.txt"), script));

    const ProgramResult fresh = runHostTool({kPlugin, "-c", "show"});
    const ProgramResult run = runHostTool({kPlugin, "--keep-going", "--script", scratch.file("bad.txt")});
    ASSERT_TRUE(fresh.started && run.started) << fresh.error << run.error;
    ASSERT_EQ(fresh.exitCode, 0) << fresh.err;
    EXPECT_EQ(run.exitCode, 1);

    const std::vector<std::string> errors = outputLines(run.err);
    ASSERT_EQ(errors.size(), cases.size()) << run.err;
    // Each failure names its script line.
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(
            errors[i].rfind(
                "vesk-host: " + scratch.file("bad.txt") + ":" + std::to_string(i + 1) + ": " + cases[i].second, 0),
            0u)
            << errors[i];
    // The test plug-in's Status parameter counts every change it was told of,
    // so an identical screen means no command touched the plug-in.
    const std::string before = screenAfter(fresh.out, "> show");
    ASSERT_NE(before, "");
    EXPECT_EQ(screenAfter(run.out, "> show"), before);
    EXPECT_FALSE(fileExists(missing));
}

// A plug-in that reads its own texts keeps its refusal: set asks it once
// whether it reads texts (handing it the text it shows, which changes
// nothing) and never probes its values, which would tell it of a change for
// every entry tried. A text it takes in another case ("saw" for "Saw") is
// handed to it so, without probing either.
TEST(HostToolFailures, ATextRefusedByAPluginThatReadsTextsIsNeverProbed) {
    struct Case {
        std::string command;
        std::string refusal;  // "" when the value is taken
        long changes;         // the changes the plug-in was told of
        std::string shape;
    };
    const Case cases[] = {
        {"set shape Triangle", "Shape does not take \"Triangle\"", 1, "Shape: Saw"},
        {"set detune twelve", "Detune does not take \"twelve\"", 1, "Shape: Saw"},
        // One change for the question, one for the value it took.
        {"set shape sine", "", 2, "Shape: Sine"},
        {"set shape SQUARE", "", 2, "Shape: Square"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const ProgramResult run = runHostTool(
            {kPlugin, "-k", "-c", "set shape Saw; show status; " + c.command + "; show status; show shape"});
        ASSERT_TRUE(run.started) << run.error;
        if (c.refusal.empty()) {
            EXPECT_EQ(run.exitCode, 0) << run.err;
        } else {
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.err.rfind("vesk-host: -c \"" + c.command + "\": set: " + c.refusal, 0), 0u) << run.err;
        }
        // Status counts the changes the plug-in was told of since the first show.
        const std::string first = answerAfter(run.out, "> show status", "Status: ");
        const std::string second =
            answerAfter(run.out, "> show status", "Status: ", linePosition(run.out, "> " + c.command));
        ASSERT_GE(first.size(), 8u) << run.out;
        ASSERT_GE(second.size(), 8u) << run.out;
        EXPECT_EQ(std::stol(second.substr(8)) - std::stol(first.substr(8)), c.changes) << run.out;
        EXPECT_EQ(answerAfter(run.out, "> show shape", "Shape: "), c.shape) << run.out;
    }
}

struct UsageCase {
    std::vector<std::string> arguments;
    const char* message;
};

TEST(HostToolFailures, BadUsageAndUnloadablePluginsExitWithTwo) {
    TempDir scratch("vesk-host-usage");
    const std::string notALibrary = scratch.file("notes.so");
    ASSERT_TRUE(writeFile(notALibrary, "plain text, not a shared object"));
    const UsageCase cases[] = {
        {{}, "vesk-host: no plug-in given"},
        {{kPlugin, kPlugin}, "vesk-host: one plug-in at a time"},
        {{kPlugin, "--block", "0"}, "vesk-host: --block wants a number of frames from 1 to 65536, not \"0\""},
        {{kPlugin, "--rate", "fast"}, "vesk-host: --rate wants a sample rate in Hz"},
        {{kPlugin, "--script"}, "vesk-host: --script needs a value"},
        {{kPlugin, "--script", scratch.file("none.txt")}, "vesk-host: cannot open the script "},
        {{kPlugin, "-c", "set shape \"Saw"}, "vesk-host: -c: a quote is not closed"},
        {{kPlugin, "--loud"}, "vesk-host: unknown option --loud"},
        {{scratch.file("absent.so")}, "vesk-host: cannot load "},
        {{notALibrary}, "vesk-host: cannot load "},
    };
    for (const UsageCase& c : cases) {
        SCOPED_TRACE(c.message);
        const ProgramResult run = runHostTool(c.arguments);
        ASSERT_TRUE(run.started) << run.error;
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

// The first bytes of an ELF shared library: enough for the loader to refuse
// it and for the tool to tell what it is built for.
std::string elfHeader(bool wide, unsigned machine, unsigned flags) {
    std::string header(64, '\0');
    header.replace(0, 4,
                   "\x7f"
                   "ELF");
    header[4] = wide ? 2 : 1;  // class
    header[5] = 1;             // little-endian
    header[6] = 1;             // version
    header[16] = 3;            // a shared object
    header[18] = static_cast<char>(machine & 0xFF);
    header[19] = static_cast<char>(machine >> 8);
    for (int i = 0; i < 4; ++i) header[static_cast<std::size_t>(36 + i)] = static_cast<char>((flags >> (8 * i)) & 0xFF);
    return header;
}

std::string thisArch() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "arm64";
#elif defined(__arm__)
    return "armhf";
#else
    return "";
#endif
}

struct ArchCase {
    const char* name;
    bool wide;
    unsigned machine;
    unsigned flags;
};

TEST(HostToolFailures, ALibraryForAnotherProcessorIsNamedWithTheWayToRunIt) {
    TempDir scratch("vesk-host-arch");
    const ArchCase cases[] = {
        {"arm64", true, 183, 0},
        {"armhf", false, 40, 0x05000400},
        {"x86_64", true, 62, 0},
    };
    for (const ArchCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string library = scratch.file(std::string("built-for-") + c.name + ".so");
        ASSERT_TRUE(writeFile(library, elfHeader(c.wide, c.machine, c.flags)));
        const ProgramResult run = runHostTool({library, "-c", "quit"});
        ASSERT_TRUE(run.started) << run.error;
        EXPECT_EQ(run.exitCode, 2);
        const std::string err = unfolded(run.err);
        EXPECT_EQ(err.rfind("vesk-host: cannot load " + library + ": ", 0), 0u) << run.err;
        for (const std::string& line : outputLines(run.err)) EXPECT_LE(line.size(), 80u) << line;
        if (c.name == thisArch()) {
            EXPECT_EQ(err.find(" is built for "), std::string::npos) << run.err;
            continue;
        }
        // Only what the library is: not the loader's misleading words.
        EXPECT_NE(err.find("cannot load " + library + ": it is built for " + c.name + "; this vesk-host runs " +
                           thisArch() + " libraries"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(err.find("shared object file"), std::string::npos) << run.err;
        EXPECT_EQ(err.find("ELF"), std::string::npos) << run.err;
        if (std::string(c.name) != "x86_64") {
            EXPECT_NE(err.find("vesk-host --arch " + std::string(c.name) + " "), std::string::npos) << run.err;
        }
    }
}

// Piped input keeps a script's rule: the first failure ends the run, naming
// its line.
TEST(HostToolFailures, PipedInputStopsAtItsFirstFailureNamingTheLine) {
    std::vector<std::string> command = targetProgramPrefix();
    command.push_back(VESK_HOST_TOOL);
    command.push_back(kPlugin);
    const ProgramResult run = runProgram(command, "set shape Sine\n\nfrobnicate\nset detune 2\n");
    ASSERT_TRUE(run.started) << run.error;
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "vesk-host: stdin:3: frobnicate: unknown command; \"help\" lists the commands\n");
    EXPECT_TRUE(hasLine(run.out, "Shape: Sine")) << run.out;
    EXPECT_FALSE(hasLine(run.out, "Detune: 2 st")) << run.out;
}

// --help prints the help alone, every line within 80 columns.
TEST(HostToolFailures, HelpFitsEightyColumns) {
    const ProgramResult run = runHostTool({"--help"});
    ASSERT_TRUE(run.started) << run.error;
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("commands:\n"), std::string::npos) << run.out;
    for (const std::string& line : outputLines(run.out)) EXPECT_LE(line.size(), 80u) << line;
}

TEST(HostToolFailures, VersionAndArchOptions) {
    const ProgramResult version = runHostTool({"--version"});
    ASSERT_TRUE(version.started) << version.error;
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, std::string("vesk-host ") + VESK_PROJECT_VERSION + " (" + thisArch() + ")\n");
    const ProgramResult unknown = runHostTool({"--arch", "mips", kPlugin});
    ASSERT_TRUE(unknown.started) << unknown.error;
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_EQ(unknown.err, "vesk-host: --arch wants arm64 or armhf, not \"mips\"\n");
}

}  // namespace
}  // namespace vesk::test
