// vesk-host on other makers' plug-ins: Debian's DPF builds, which export the
// older "main" entry point. The tool must list what the plug-in itself says
// its parameters are called and show, run its audio and close it cleanly.
#include <gtest/gtest.h>

#include <string>

#include "shell/Vst2.h"
#include "tests/support/TestFiles.h"
#include "tests/tools/HostToolRun.h"
#include "tools/host/ParameterScreen.h"
#include "tools/testhost/HostedPlugin.h"

namespace vesk::test {
namespace {

const std::string kFolder = VESK_DPF_PLUGIN_FOLDER;

TEST(HostToolOnDpfPlugins, ListsNamesAndDisplayTextsRunsAudioAndCloses) {
    for (const std::string name : {"3BandEQ-vst.so", "MaFreeverb-vst.so", "Nekobi-vst.so"}) {
        SCOPED_TRACE(name);
        const std::string path = kFolder + "/" + name;
        ASSERT_TRUE(fileExists(path)) << path << " is missing: install dpf-plugins-vst (scripts/install-deps)";

        // What the plug-in says, asked directly in this process.
        std::vector<host::ParameterLine> expected;
        {
            mpc::testhost::HostedPlugin plugin;
            mpc::testhost::OpenOptions options;
            options.oldEntryPoint = true;
            std::string error;
            ASSERT_TRUE(plugin.open(path, options, error)) << error;
            plugin.dispatch(vst2::effOpen);  // DPF creates its plug-in object here
            ASSERT_GT(plugin.effect()->numParams, 0);
            for (std::int32_t i = 0; i < plugin.effect()->numParams; ++i) {
                host::ParameterLine line;
                line.index = i;
                line.name = plugin.textRequest(vst2::effGetParamName, i, 256);
                line.display = plugin.textRequest(vst2::effGetParamDisplay, i, 256);
                line.label = plugin.textRequest(vst2::effGetParamLabel, i, 256);
                expected.push_back(line);
            }
        }

        const ProgramResult run = runHostTool({path, "-c", "show; sleep 0.2; quit"});
        ASSERT_TRUE(run.started) << run.error;
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        for (const std::string& line : host::screenLines(expected, host::findLayout(expected)))
            EXPECT_TRUE(hasLine(run.out, line)) << "missing \"" << line << "\" in\n" << run.out;
        // Independently of the screen code: every name and display text appears.
        for (const host::ParameterLine& line : expected) {
            EXPECT_NE(run.out.find(line.name), std::string::npos) << line.name;
            EXPECT_NE(run.out.find(line.display), std::string::npos) << line.display;
        }
        const std::string closed = "closed after ";
        const std::size_t at = run.out.find(closed);
        ASSERT_NE(at, std::string::npos) << run.out;
        EXPECT_GT(std::stol(run.out.substr(at + closed.size())), 0) << run.out;
    }
}

// These plug-ins read no texts: set finds the value that shows the text asked
// for (a switch's number, a list's entry), and still refuses what none
// shows, leaving the value as it was.
TEST(HostToolOnDpfPlugins, SetFindsSwitchValuesByProbing) {
    const std::string soulForce = kFolder + "/SoulForce-vst.so";
    ASSERT_TRUE(fileExists(soulForce)) << "install dpf-plugins-vst (scripts/install-deps)";
    const ProgramResult toggle = runHostTool({soulForce, "-c", "set foot 0; show foot"});
    ASSERT_TRUE(toggle.started) << toggle.error;
    EXPECT_EQ(toggle.exitCode, 0) << toggle.err;
    EXPECT_EQ(answerAfter(toggle.out, "> set foot 0", "Foot: "), "Foot: 0.000000") << toggle.out;

    const ProgramResult refused = runHostTool({soulForce, "-k", "-c", "set shape 7; show shape"});
    ASSERT_TRUE(refused.started) << refused.error;
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err.rfind("vesk-host: -c \"set shape 7\": set: Shape does not take \"7\"", 0), 0u) << refused.err;
    EXPECT_EQ(answerAfter(refused.out, "> show shape", "Shape: "), "Shape: 0.500000") << refused.out;

    // A list with an integer range whose texts the plug-in does not read:
    // its entries are tried in turn, as select does.
    const std::string nekobi = kFolder + "/Nekobi-vst.so";
    const ProgramResult list = runHostTool({nekobi, "-k", "-c",
                                            "set waveform Triangle; show waveform; "
                                            "set waveform Saw; show waveform"});
    ASSERT_TRUE(list.started) << list.error;
    EXPECT_EQ(list.exitCode, 1);
    EXPECT_EQ(answerAfter(list.out, "> show waveform", "Waveform: "), "Waveform: Triangle") << list.out;
    EXPECT_EQ(list.err.rfind("vesk-host: -c \"set waveform Saw\": set: Waveform does not take \"Saw\"", 0), 0u)
        << list.err;
    EXPECT_EQ(list.out.rfind("Waveform: Triangle"), list.out.rfind("Waveform: ")) << list.out;
}

// A list's entries are shown with its value, and taken in any case or by
// their start; a text that fits none is refused naming them.
TEST(HostToolOnDpfPlugins, ListEntriesAreShownAndTakenInAnyCaseOrByTheirStart) {
    const std::string nekobi = kFolder + "/Nekobi-vst.so";
    ASSERT_TRUE(fileExists(nekobi)) << "install dpf-plugins-vst (scripts/install-deps)";
    const ProgramResult run = runHostTool({nekobi, "-k", "-c",
                                           "set waveform TRIANGLE; show waveform; "
                                           "set waveform sq; show waveform; set waveform saw"});
    ASSERT_TRUE(run.started) << run.error;
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(answerAfter(run.out, "> set waveform TRIANGLE", "Waveform: "), "Waveform: Triangle") << run.out;
    EXPECT_EQ(answerAfter(run.out, "> set waveform sq", "Waveform: "), "Waveform: Square") << run.out;
    const int shown = linePosition(run.out, "> show waveform");
    ASSERT_GE(shown, 0) << run.out;
    EXPECT_EQ(outputLines(run.out).at(static_cast<std::size_t>(shown) + 2), "  values: \"Square\", \"Triangle\"")
        << run.out;
    EXPECT_EQ(run.err,
              "vesk-host: -c \"set waveform saw\": set: Waveform does not take \"saw\": it takes "
              "\"Square\" or \"Triangle\"\n");
}

struct NumberCase {
    const char* plugin;
    const char* command;  // a set, then a show of the same parameter
    const char* landed;   // what set says, "" for a refusal
    const char* shown;    // what show says afterwards
};

// These plug-ins read no number texts: set finds the normalised value whose
// display shows the number (a gain in dB, a frequency, a percentage), says
// where it landed, and refuses a number outside the range, naming its ends
// and changing nothing.
TEST(HostToolOnDpfPlugins, SetFindsNumbersTheDisplayShows) {
    const NumberCase cases[] = {
        {"3BandEQ-vst.so", "set mid -12.5; show mid", "set: Mid shows -12.500000 dB", "Mid: -12.500000 dB"},
        {"3BandEQ-vst.so", "set low 7 dB; show low", "set: Low shows 7.000000 dB", "Low: 7.000000 dB"},
        {"MVerb-vst.so", "set size 80%; show size", "set: Size shows 79.999992 %, the nearest to 80% it can show",
         "Size: 79.999992 %"},
        {"3BandEQ-vst.so", "set lowmidfreq 600; show lowmidfreq", "set: Low-Mid Freq shows 600.000000 Hz",
         "Low-Mid Freq: 600.000000 Hz"},
        {"Nekobi-vst.so", "set cutoff 33; show cutoff", "set: Cutoff shows 33.000000 %", "Cutoff: 33.000000 %"},
        {"3BandEQ-vst.so", "set low 30; show low", "", "Low: 0.000000 dB"},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.command);
        const ProgramResult run = runHostTool({kFolder + "/" + c.plugin, "-k", "-c", c.command});
        ASSERT_TRUE(run.started) << run.error;
        const std::string set = std::string(c.command).substr(0, std::string(c.command).find(';'));
        const std::string show = std::string(c.command).substr(std::string(c.command).find(';') + 2);
        if (*c.landed != '\0') {
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(answerAfter(run.out, "> " + set, "set: "), c.landed) << run.out;
        } else {
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.err, "vesk-host: -c \"" + set +
                                   "\": set: Low does not take \"30\": its values run from "
                                   "\"-24.000000 dB\" to \"24.000000 dB\"\n");
        }
        const std::string name = std::string(c.shown).substr(0, std::string(c.shown).find(':') + 1);
        EXPECT_EQ(answerAfter(run.out, "> " + show, name), c.shown) << run.out;
    }
}

// wait compares the text show prints, unit and all, and also takes the bare
// number at the display's precision.
TEST(HostToolOnDpfPlugins, WaitReadsTheTextShowPrints) {
    const ProgramResult run = runHostTool(
        {kFolder + "/3BandEQ-vst.so", "-c", "set low 6; wait low \"6.000000 dB\" 5; wait low 6 5; wait low 6.0 5"});
    ASSERT_TRUE(run.started) << run.error;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(answerAfter(run.out, "> wait low \"6.000000 dB\" 5", "wait: "),
              "wait: Low shows \"6.000000 dB\" (after 0.0 s)")
        << run.out;
    const ProgramResult other = runHostTool({kFolder + "/3BandEQ-vst.so", "-c", "set low 6; wait low 6.5 0.2"});
    ASSERT_TRUE(other.started) << other.error;
    EXPECT_EQ(other.exitCode, 1);
    EXPECT_EQ(other.err.rfind("vesk-host: -c \"wait low 6.5 0.2\": wait: Low did not show \"6.5\" within 0.2 s", 0), 0u)
        << other.err;
}

// A bundle folder ("ProM.vst") loads the library inside it.
TEST(HostToolOnDpfPlugins, LoadsTheLibraryInsideABundleFolder) {
    const ProgramResult run = runHostTool({kFolder + "/ProM.vst", "-c", "quit"});
    ASSERT_TRUE(run.started) << run.error;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(outputLines(run.out)[0].find("ProM"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace vesk::test
