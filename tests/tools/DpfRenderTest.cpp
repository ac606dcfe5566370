// Offline renders through Debian's DPF plug-ins: the synths from a MIDI
// file, the effects from an audio file; what comes out is checked against
// the report the tool prints and against the file it wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"
#include "tests/tools/HostToolRun.h"
#include "tests/tools/MediaFixtures.h"
#include "tools/host/PresetFile.h"

namespace vesk::test {
namespace {

// Drives the host tool as a separate program against real plug-ins and compares what it prints
// with the files it leaves behind. The render test builds its own MIDI and audio inputs, runs one
// command per table row, then reads the output back and recomputes length, block count and peak to
// hold against the report. A second test gives the tool four renders it must refuse and matches
// the error texts. The last one saves, changes and reloads parameter values, then parses the saved
// program file directly.
const std::string kDpfFolder = VESK_DPF_PLUGIN_FOLDER;

struct Levels {
    double peak = 0.0;
    std::size_t odd = 0;  // NaN and infinities
};

// Non-finite samples are counted and kept out of the peak. Without the check a NaN would vanish
// unnoticed, since std::max keeps its first argument when the comparison is false, and an infinity
// would become the peak.
Levels levelsOf(const std::vector<float>& samples) {
    Levels levels;
    for (const float s : samples) {
        if (!std::isfinite(s)) {
            ++levels.odd;
            continue;
        }
        levels.peak = std::max(levels.peak, static_cast<double>(std::fabs(s)));
    }
    return levels;
}

// One row of the render table. The block and rate fields must agree with the words in extra and
// with the input file, because the report is checked against them.
struct RenderCase {
    const char* plugin;
    bool fromMidi;
    const char* extra;   // more words for render
    const char* format;  // of the output file
    double rate;
    int block;
    double seconds;  // what the file must last
    int channels;    // the plug-in's outputs
};

TEST(HostToolRenders, DpfSynthsFromMidiAndEffectsFromAudioAreNotSilentAndFinite) {
    TempDir scratch("vesk-host-render");
    const std::string melody = scratch.file("melody.mid");
    // The last note starts at 0.5 and lasts 0.5, so the melody is 1.0 second long; the synth rows
    // add their tail to that.
    ASSERT_TRUE(writeMelody(melody, {{0.0, 0.4, 60, 110}, {0.25, 0.5, 64, 90}, {0.5, 0.5, 67, 100}}));
    const std::string tone = scratch.file("tone.wav");
    // The rate must equal that of the effect rows, as the tool refuses an audio file whose rate
    // differs from the render's.
    ASSERT_TRUE(writeTone(tone, 48000.0, 2, 0.5, 220.0));

    // Expected lengths are input plus tail: a synth row without a tail word gets 1.0 second more,
    // MVerb gets 0.5 + 0.25 = 0.75, and an effect without one ends with its input at 0.5.
    const RenderCase cases[] = {
        {"Kars-vst.so", true, "", ".wav", 44100.0, 512, 1.0 + 1.0, 1},
        {"Nekobi-vst.so", true, "tail 0.5 block 100", ".flac", 44100.0, 100, 1.0 + 0.5, 1},
        {"MVerb-vst.so", false, "tail 0.25", ".flac", 48000.0, 512, 0.75, 2},
        {"3BandEQ-vst.so", false, "block 64", ".wav", 48000.0, 64, 0.5, 2},
    };
    for (const RenderCase& c : cases) {
        SCOPED_TRACE(c.plugin);
        const std::string plugin = kDpfFolder + "/" + c.plugin;
        ASSERT_TRUE(fileExists(plugin)) << "install dpf-plugins-vst (scripts/install-deps)";
        const std::string out = scratch.file(std::string(c.plugin) + c.format);
        // An empty extra must add no trailing space, because the whole command is searched for
        // again in the log as "> " + command.
        const std::string command =
            "render " + (c.fromMidi ? melody : tone) + " " + out + (*c.extra != '\0' ? " " + std::string(c.extra) : "");
        const ProgramResult run = runHostTool({plugin, "--log", "-c", command});
        ASSERT_TRUE(run.started) << run.error;
        ASSERT_EQ(run.exitCode, 0) << run.err << run.out;

        std::vector<float> samples;
        double rate = 0.0;
        int channels = 0;
        ASSERT_TRUE(readSamples(out, samples, rate, channels)) << out;
        EXPECT_EQ(rate, c.rate);
        // Fatal on a mismatch, since the count is the divisor below and the stride of the peak
        // loop.
        ASSERT_EQ(channels, c.channels);
        const std::size_t frames = samples.size() / static_cast<std::size_t>(channels);
        EXPECT_NEAR(static_cast<double>(frames) / rate, c.seconds, 0.01);
        const Levels levels = levelsOf(samples);
        EXPECT_GT(levels.peak, 0.001) << "silent render";
        EXPECT_EQ(levels.odd, 0u);

        EXPECT_TRUE(
            hasLine(run.out, "render: " + std::string(c.fromMidi ? melody : tone) + " through the plug-in into " + out))
            << run.out;
        // Rounds up so that a last partial block counts: 88200 frames in blocks of 512 make 173,
        // while 24000 in blocks of 64 make exactly 375.
        const std::size_t blocks = (frames + static_cast<std::size_t>(c.block) - 1) / static_cast<std::size_t>(c.block);
        const std::string shape = answerAfter(run.out, "> " + command, "  " + std::to_string(frames) + " frames (");
        EXPECT_NE(shape.find(") in " + std::to_string(blocks) + " blocks of " + std::to_string(c.block) + " at "),
                  std::string::npos)
            << run.out;
        EXPECT_EQ(answerAfter(run.out, "> " + command, "  no NaN"), "  no NaN, no infinities, no denormals") << run.out;
        // The report's peak is the file's (FLAC keeps 24 bits and clips at full scale).
        double leftPeak = 0.0;
        // Samples are interleaved, so stepping by the channel count visits channel 1 alone:
        // indices 0, 2, 4 and so on for stereo.
        for (std::size_t i = 0; i < frames; ++i)
            leftPeak =
                std::max(leftPeak, static_cast<double>(std::fabs(samples[i * static_cast<std::size_t>(channels)])));
        const std::string reported = answerAfter(run.out, "> " + command, "  channel 1: peak ");
        ASSERT_FALSE(reported.empty()) << run.out;
        // strtod stops at the first character that is no part of a number, so text after the value
        // does no harm.
        const double reportedPeak = std::strtod(reported.c_str() + std::string("  channel 1: peak ").size(), nullptr);
        const bool clips = std::string(c.format) == ".flac";
        // The report is in decibels relative to 1.0: a file peak of 0.5 is about -6.02. For FLAC a
        // reported peak above 0 is compared as 0.
        EXPECT_NEAR(clips ? std::min(reportedPeak, 0.0) : reportedPeak, 20.0 * std::log10(leftPeak), 0.01) << run.out;
        // Only the line's presence is checked, because timings differ from run to run.
        EXPECT_EQ(answerAfter(run.out, "> " + command, "  CPU per ").empty(), false) << run.out;
    }
}

TEST(HostToolRenders, RefusesWhatCannotBeRendered) {
    TempDir scratch("vesk-host-render-refused");
    const std::string tone = scratch.file("tone.wav");
    ASSERT_TRUE(writeTone(tone, 44100.0, 1, 0.1, 440.0));
    const std::string notMidi = scratch.file("broken.mid");
    ASSERT_TRUE(writeFile(notMidi, "MThd but not really"));
    // With -k the commands after a failed one still run, so a single run yields all four errors,
    // in command order, and still exits with 1.
    const ProgramResult run =
        runHostTool({kDpfFolder + "/Kars-vst.so", "-k", "-c",
                     "render " + tone + " " + scratch.file("a.wav") + "; render " + notMidi + " " +
                         scratch.file("b.wav") + "; render " + tone + " " + scratch.file("c.ogg") + "; render " + tone +
                         " " + scratch.file("d.wav") + " rate 48000"});
    ASSERT_TRUE(run.started) << run.error;
    EXPECT_EQ(run.exitCode, 1);
    const std::vector<std::string> errors = outputLines(unfolded(run.err));
    ASSERT_EQ(errors.size(), 4u) << run.err;
    // Each failure names its command: "vesk-host: -c "render IN OUT": render: ...".
    const auto named = [](const std::string& in, const std::string& out, const std::string& rest) {
        return "vesk-host: -c \"render " + in + " " + out + rest + "\": render: ";
    };
    EXPECT_EQ(errors[0], named(tone, scratch.file("a.wav"), "") +
                             "the plug-in has no audio inputs; an instrument plays a MIDI file");
    // rfind with position 0 tests for a prefix; the reason after the colon is left open.
    EXPECT_EQ(errors[1].rfind(named(notMidi, scratch.file("b.wav"), "") + "cannot read " + notMidi + ": ", 0), 0u)
        << errors[1];
    EXPECT_EQ(errors[2], named(tone, scratch.file("c.ogg"), "") + "the output \"" + scratch.file("c.ogg") +
                             "\" is no .wav or .flac file");
    EXPECT_EQ(errors[3], named(tone, scratch.file("d.wav"), " rate 48000") + tone +
                             " is at 44100 Hz, not at the render's 48000 Hz");
    EXPECT_FALSE(fileExists(scratch.file("a.wav")));
}

// Plug-ins without a chunk keep their programs by parameter values: the
// normalised values go into the file as set, and come back from it.
TEST(HostToolPresetsOnDpf, ProgramAndBankFilesKeepParameterValues) {
    TempDir scratch("vesk-host-dpf-presets");
    const std::string program = scratch.file("eq.fxp");
    const std::string bank = scratch.file("eq.fxb");
    // Both parameters are moved away from the saved values before the program is loaded, and
    // parameter 0 again before the bank, so a load that did nothing would show.
    const ProgramResult run = runHostTool({kDpfFolder + "/3BandEQ-vst.so", "--log", "-c",
                                           "set 0 =0.25; set 2 =0.75; save " + program + "; save " + bank +
                                               "; set 0 =0.9; set 2 =0.1; load " + program +
                                               "; show 0; show 2; set 0 =0.5; load " + bank + "; show 0"});
    ASSERT_TRUE(run.started) << run.error;
    ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
    const std::string low = answerAfter(run.out, "> set 0 =0.25", "");
    const std::string high = answerAfter(run.out, "> set 2 =0.75", "");
    ASSERT_FALSE(low.empty());
    EXPECT_EQ(answerAfter(run.out, "> show 0", ""), low) << run.out;
    EXPECT_EQ(answerAfter(run.out, "> show 2", ""), high) << run.out;
    // The search starts at the bank's load because "> show 0" occurs twice in the log. Asking for
    // the label up to its colon skips whatever the load itself prints.
    EXPECT_EQ(answerAfter(run.out, "> load " + bank, low.substr(0, low.find(':') + 1)), low) << run.out;

    const std::string bytes = readFile(program);
    host::ProgramRecord record;
    std::string error;
    ASSERT_TRUE(host::readProgramFile(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), record, error))
        << error;
    EXPECT_FALSE(record.opaque);
    ASSERT_EQ(record.values.size(), 6u);  // 3BandEQ's parameters
    // Exact comparison works because 0.25 and 0.75 have exact binary float values; a value such as
    // 0.9 would not.
    EXPECT_EQ(record.values[0], 0.25f);
    EXPECT_EQ(record.values[2], 0.75f);
    // The name comes from the parsed file, so this also ties the printed name to the stored one.
    EXPECT_TRUE(hasLine(run.out, "save: program \"" + record.name + "\" (6 parameter values) written to " + program))
        << run.out;
    EXPECT_TRUE(hasLine(run.out, "save: bank of 1 program (6 parameter values each) written to " + bank)) << run.out;
}

}  // namespace
}  // namespace vesk::test
