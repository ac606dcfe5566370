// vesk-host's program and bank files and its program list on the shell's
// test plug-in, which keeps a chunk and declares three programs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"
#include "tests/tools/HostToolRun.h"
#include "tools/host/PresetFile.h"

namespace vesk::test {
namespace {

// Drives save, load and program through runs of the host tool, then opens the files it wrote with
// the preset reader to check what they hold. Files in a scratch directory carry the state from one
// run to the next, so a value seen in the second process must have come through the bank. Refusals
// are tested with files made from the first run's program, and the program list by switching and
// asking for the cutoff each program sets.
constexpr std::int32_t kTestPluginId = ('Q' << 24) | ('m' << 16) | ('T' << 8) | 's';

// Copies the text byte for byte into unsigned values, the form the preset readers take.
std::vector<std::uint8_t> fileBytes(const std::string& path) {
    const std::string text = readFile(path);
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

TEST(HostToolPresets, ProgramAndBankFilesCarryTheChunkBackInAnotherProcess) {
    TempDir scratch("vesk-host-presets");
    const std::string program = scratch.file("Warm Lead.fxp");
    // save picks a bank or a program by the file's extension, in any case. The other name has a
    // blank, so the commands must quote it.
    const std::string bank = scratch.file("all.FXB");
    // Cutoff and shape are changed after both saves, so the 440 Hz and Saw shown at the end can
    // only come from the load. Detune is set between the saves and so belongs to the bank alone.
    const ProgramResult first =
        runHostTool({kPlugin, "-c",
                     "set cutoff 440; set shape Saw; save \"" + program + "\"; set detune 5; save " + bank +
                         "; set cutoff 8000; set shape Sine; load \"" + program + "\"; show cutoff; show shape"});
    ASSERT_TRUE(first.started) << first.error;
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(answerAfter(first.out, "> show cutoff", "Cutoff: "), "Cutoff: 440.0 Hz") << first.out;
    EXPECT_EQ(answerAfter(first.out, "> show shape", "Shape: "), "Shape: Saw") << first.out;

    // What other hosts read: the plug-in's ID, the current program's name and its chunk.
    host::ProgramRecord record;
    std::string error;
    const std::vector<std::uint8_t> bytes = fileBytes(program);
    ASSERT_TRUE(host::readProgramFile(bytes.data(), bytes.size(), record, error)) << error;
    EXPECT_EQ(record.pluginId, kTestPluginId);
    EXPECT_TRUE(record.opaque);
    // The name is that of the plug-in's current program, not of the file "Warm Lead.fxp".
    EXPECT_EQ(record.name, "Init");
    EXPECT_FALSE(record.chunk.empty());
    EXPECT_TRUE(hasLine(first.out, "save: program \"Init\" (chunk of " + std::to_string(record.chunk.size()) +
                                       " bytes) written to " + program))
        << first.out;
    host::BankRecord bankRecord;
    const std::vector<std::uint8_t> bankBytes = fileBytes(bank);
    ASSERT_TRUE(host::readBankFile(bankBytes.data(), bankBytes.size(), bankRecord, error)) << error;
    EXPECT_TRUE(bankRecord.opaque);
    // A bank kept as one chunk still states how many programs the plug-in has.
    EXPECT_EQ(bankRecord.programCount, 3);

    const ProgramResult second =
        runHostTool({kPlugin, "-c", "load " + bank + "; show cutoff; show shape; show detune"});
    ASSERT_TRUE(second.started) << second.error;
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(answerAfter(second.out, "> show cutoff", "Cutoff: "), "Cutoff: 440.0 Hz") << second.out;
    EXPECT_EQ(answerAfter(second.out, "> show detune", "Detune: "), "Detune: 5 st") << second.out;

    // Another plug-in's program is refused and changes nothing.
    host::ProgramRecord other = record;
    // Just the ID differs from the program that loaded well, so nothing else can be the reason for
    // the refusal.
    other.pluginId = ('Z' << 24) | ('z' << 16) | ('z' << 8) | 'z';
    const std::string foreign = scratch.file("foreign.fxp");
    const std::vector<std::uint8_t> otherBytes = host::writeProgramFile(other);
    ASSERT_TRUE(writeFile(foreign, std::string(otherBytes.begin(), otherBytes.end())));
    const std::string cut = scratch.file("cut.fxp");
    // The fixed header is 56 bytes long, so 40 bytes end inside its name field.
    ASSERT_TRUE(writeFile(cut, std::string(bytes.begin(), bytes.begin() + 40)));
    // The cutoff is set to a value found in neither file before both loads; reading 300 Hz
    // afterwards shows that neither refused load touched the plug-in.
    const ProgramResult refused =
        runHostTool({kPlugin, "-k", "-c", "set cutoff 300; load " + foreign + "; load " + cut + "; show cutoff"});
    ASSERT_TRUE(refused.started) << refused.error;
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "vesk-host: -c \"load " + foreign + "\": load: " + foreign +
                               " is for another plug-in (ID 'Zzzz'; this one is 'QmTs')\n" + "vesk-host: -c \"load " +
                               cut + "\": load: " + cut + ": it ends inside its header\n");
    EXPECT_EQ(answerAfter(refused.out, "> show cutoff", "Cutoff: "), "Cutoff: 300.0 Hz") << refused.out;
}

TEST(HostToolPresets, ProgramListsAndSwitchesByPositionOrName) {
    const ProgramResult run = runHostTool(
        {kPlugin, "-k", "-c",
         "program; program bright; show cutoff; program HARMONICS; program 0; show cutoff; program 3; program Dusk"});
    ASSERT_TRUE(run.started) << run.error;
    EXPECT_EQ(run.exitCode, 1);
    const int listed = linePosition(run.out, "program: 3 programs");
    ASSERT_GE(listed, 0) << run.out;
    const std::vector<std::string> lines = outputLines(run.out);
    // Guards the three indexed lines below: a shorter output stops the test here instead of
    // reading past the end.
    ASSERT_GT(lines.size(), static_cast<std::size_t>(listed) + 3);
    EXPECT_EQ(lines[static_cast<std::size_t>(listed) + 1], "  0 Init (current)");
    EXPECT_EQ(lines[static_cast<std::size_t>(listed) + 2], "  1 Bright");
    // rfind from position 0 tests for a prefix, leaving the rest of this long name open.
    EXPECT_EQ(lines[static_cast<std::size_t>(listed) + 3].rfind("  2 Glass Harmonics", 0), 0u);
    EXPECT_TRUE(hasLine(run.out, "program: 1 Bright")) << run.out;
    EXPECT_EQ(answerAfter(run.out, "> show cutoff", "Cutoff: "), "Cutoff: 8000.0 Hz") << run.out;
    EXPECT_TRUE(hasLine(run.out, "program: 0 Init")) << run.out;
    // "show cutoff" runs twice, so the search starts at "> program 0" to reach the second answer.
    EXPECT_EQ(answerAfter(run.out, "> program 0", "Cutoff: "), "Cutoff: 1000.0 Hz") << run.out;
    const int harmonics = linePosition(run.out, "> program HARMONICS");
    ASSERT_GE(harmonics, 0) << run.out;
    // A later word in any case is enough to find a program by name.
    EXPECT_EQ(answerAfter(run.out, "> program HARMONICS", "program: "), "program: 2 Glass Harmonics For Late")
        << run.out;
    // Positions count from 0, so with three programs 3 is already out of range.
    EXPECT_EQ(run.err,
              "vesk-host: -c \"program 3\": program: no program 3; they are 0 to 2\n"
              "vesk-host: -c \"program Dusk\": program: no program \"Dusk\"; \"program\" lists them\n");
}

}  // namespace
}  // namespace vesk::test
