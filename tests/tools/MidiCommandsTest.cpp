// note, noteon, noteoff, cc and play as a user types them: keys by number
// or by name, and what is refused.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/support/TempDir.h"
#include "tests/tools/HostToolRun.h"
#include "tests/tools/MediaFixtures.h"
#include "tools/host/MidiNames.h"

namespace vesk::test {
namespace {

// Calls the key parser and key namer directly, then runs the host tool as a program with several
// commands in one -c string and judges it by exit status, printed lines and error text.
// VESK_HOST_MEDIA_FILES picks which last test is built: one expects the media commands to be
// refused, the other writes a short MIDI file, plays it and times the run.
TEST(MidiNames, KeysByNumberOrNameWithMiddleCAsSixty) {
    const struct {
        const char* text;
        int key;  // -1: refused
    } cases[] = {{"60", 60},  {"0", 0},    {"127", 127}, {"128", -1}, {"-1", -1},  {"C4", 60},  {"c4", 60},
                 {"C#4", 61}, {"Db4", 61}, {"A4", 69},   {"C-1", 0},  {"G9", 127}, {"G#9", -1}, {"Cb-1", -1},
                 {"B3", 59},  {"bb3", 58}, {"H4", -1},   {"C", -1},   {"C10", -1}, {"4C", -1},  {"", -1}};
    // A name's number is twelve per octave, counted from octave -1, plus its semitone: G9 is 10 *
    // 12 + 7 = 127. G#9 would be 128 and Cb-1 would be -1, so both are refused. In "bb3" the
    // second b is a flat.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        int key = -1;
        const bool parsed = host::parseKey(c.text, key);
        EXPECT_EQ(parsed, c.key >= 0);
        if (parsed) {
            EXPECT_EQ(key, c.key);
        }
    }
    // Names are written with sharps, so 61 comes back as C#4 even when it was typed as Db4.
    EXPECT_EQ(host::keyName(60), "C4");
    EXPECT_EQ(host::keyName(61), "C#4");
    EXPECT_EQ(host::keyName(0), "C-1");
    EXPECT_EQ(host::keyName(127), "G9");
}

TEST(HostToolMidi, NotesAndControllersAreSentAndBadOnesRefused) {
    // -k goes on after a refused command, which is why all four bad ones get their turn; the
    // status is still 1.
    const ProgramResult run =
        runHostTool({kPlugin, "--log", "-k", "-c",
                     "note C4 90 0.05; noteon 61; noteoff c#4; cc 74 64; note H4; cc 128 1; note 60 0; noteon"});
    ASSERT_TRUE(run.started) << run.error;
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(hasLine(run.out, "note: C4 (60), velocity 90, for 0.05 s")) << run.out;
    EXPECT_TRUE(hasLine(run.out, "noteon: C#4 (61), velocity 100")) << run.out;
    EXPECT_TRUE(hasLine(run.out, "noteoff: C#4 (61)")) << run.out;
    EXPECT_TRUE(hasLine(run.out, "cc: controller 74 set to 64")) << run.out;
    // Comparing the whole error text also proves that none of the four good commands complained.
    EXPECT_EQ(run.err,
              "vesk-host: -c \"note H4\": note: a key is 0 to 127 or a name from C-1 to G9 (C4 is 60), not \"H4\"\n"
              "vesk-host: -c \"cc 128 1\": cc: a controller number is 0 to 127, not \"128\"\n"
              "vesk-host: -c \"note 60 0\": note: a velocity is 1 to 127, not \"0\"\n"
              "vesk-host: -c \"noteon\": noteon: wants a key (60 or C4), then maybe a velocity\n");
}

#if !VESK_HOST_MEDIA_FILES
// The ARM builds read no files of their own: they say so and how to render.
TEST(HostToolMidi, ABuildWithoutMediaFilesSaysHowToRender) {
    const ProgramResult run =
        runHostTool({kPlugin, "-k", "-c", "play a.mid; render a.mid b.wav; compare arm64 x.so a.mid"});
    ASSERT_TRUE(run.started) << run.error;
    EXPECT_EQ(run.exitCode, 1);
    // None of the named files is created here, so the answer must come from the build's limits and
    // not from a failed open.
    const std::string why =
        "this build reads and writes no audio or MIDI files (built without libsndfile and "
        "libsmf); the native vesk-host renders through it with compare\n";
    EXPECT_EQ(run.err, "vesk-host: -c \"play a.mid\": play: " + why + "vesk-host: -c \"render a.mid b.wav\": render: " +
                           why + "vesk-host: -c \"compare arm64 x.so a.mid\": compare: " + why);
}
#else
TEST(HostToolMidi, PlayLastsAsLongAsTheFile) {
    TempDir scratch("vesk-host-play");
    const std::string melody = scratch.file("short.mid");
    // The second note starts at 0.2 s and lasts 0.3 s, hence 0.500 s; two notes make four
    // messages, an on and an off each.
    ASSERT_TRUE(writeMelody(melody, {{0.0, 0.2, 60, 100}, {0.2, 0.3, 62, 100}}));
    const auto started = std::chrono::steady_clock::now();
    const ProgramResult run = runHostTool({kPlugin, "--log", "-c", "play " + melody});
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(run.started) << run.error;
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(hasLine(run.out, "play: " + melody + ": 4 messages over 0.500 s")) << run.out;
    // The time includes starting and closing the tool, so it can prove a minimum but no upper
    // limit.
    EXPECT_GE(took, std::chrono::milliseconds(500));
}
#endif

}  // namespace
}  // namespace vesk::test
