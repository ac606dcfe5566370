// compare: one render through two builds of the test plug-in, each in its
// own vesk-host, sample by sample; and the comparison's own rules.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/shell/TestPluginLayout.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"
#include "tests/tools/HostToolRun.h"
#include "tests/tools/MediaFixtures.h"
#include "tools/host/OfflineRender.h"
#include "tools/host/RenderPeer.h"
#include "tools/host/SampleComparison.h"
#include "tools/testhost/AudioBuffers.h"
#include "tools/testhost/HostedPlugin.h"

namespace vesk::test {
namespace {

// Checks the comparison of two renders at three levels: SampleComparison alone on small arrays, a
// render whose blocks go both to the plug-in in this process and to a peer process, and the
// compare command of the whole tool. Wherever two plug-ins run, both must get the same
// preparations, state, events and block sizes, because the probe writes what it saw into the
// samples. In the table that uses this type, largest and largestFrame describe the biggest
// difference even when it is within the tolerance, while over counts just the samples beyond it.
struct ComparisonCase {
    const char* what;
    std::vector<float> ours;
    std::vector<float> theirs;
    double tolerance;
    std::int64_t over;
    double largest;
    std::int64_t largestFrame;
};

TEST(SampleComparison, CountsWhatDiffersBeyondTheToleranceAndWhereItDiffersMost) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The difference expected where one side alone is NaN or the infinities have opposite signs:
    // it exceeds every finite tolerance, so such a sample counts as over even at 1.0.
    const double never = std::numeric_limits<double>::infinity();
    const ComparisonCase cases[] = {
        {"equal", {0.5f, -0.25f, 0.0f}, {0.5f, -0.25f, 0.0f}, 0.0, 0, 0.0, 0},
        {"within", {0.5f, 0.25f, 0.0f}, {0.5f, 0.25f + 0x1p-20f, 0.0f}, 1e-5, 0, 0x1p-20, 1},
        {"beyond at the last frame", {0.5f, 0.25f, 0.0f}, {0.5f, 0.25f, 0x1p-10f}, 1e-5, 1, 0x1p-10, 2},
        {"the tolerance itself is within", {0.5f}, {0.75f}, 0.25, 0, 0.25, 0},
        {"NaN on both sides", {nan, 0.0f}, {nan, 0.0f}, 0.0, 0, 0.0, 0},
        {"NaN on one side", {0.0f, nan}, {0.0f, 0.0f}, 1.0, 1, never, 1},
        {"the same infinity", {inf}, {inf}, 0.0, 0, 0.0, 0},
        {"opposite infinities", {inf}, {-inf}, 1.0, 1, never, 0},
    };
    for (const ComparisonCase& c : cases) {
        SCOPED_TRACE(c.what);
        host::SampleComparison comparison(c.tolerance);
        const float* ours[1] = {c.ours.data()};
        const float* theirs[1] = {c.theirs.data()};
        // The frame count comes from ours, so theirs must hold at least as many samples in every
        // row.
        comparison.addBlock(ours, theirs, 1, static_cast<std::int32_t>(c.ours.size()), 0);
        EXPECT_EQ(comparison.overTolerance(), c.over);
        EXPECT_EQ(comparison.matches(), c.over == 0);
        // Exact equality works because the finite differences in the table are zero or powers of
        // two, which float and double hold without rounding.
        EXPECT_EQ(comparison.largest(), c.largest);
        EXPECT_EQ(comparison.largestFrame(), c.largestFrame);
        EXPECT_EQ(comparison.samples(), static_cast<std::int64_t>(c.ours.size()));
    }
    // Frames count on across blocks; the channel of the largest is kept.
    host::SampleComparison comparison(0.0);
    const std::vector<float> zero(4, 0.0f), left{0.0f, 0.1f, 0.0f, 0.0f}, right{0.0f, 0.0f, 0.0f, 0.3f};
    const float* ours[2] = {zero.data(), zero.data()};
    const float* theirs[2] = {left.data(), right.data()};
    comparison.addBlock(ours, ours, 2, 4, 0);
    // This block starts at frame 4, so the 0.3 at index 3 of the right channel is frame 4 + 3 = 7.
    // The block before compares ours with itself: it adds no difference, but its 2 x 4 samples
    // count towards the 16.
    comparison.addBlock(ours, theirs, 2, 4, 4);
    EXPECT_EQ(comparison.overTolerance(), 2);
    EXPECT_EQ(comparison.largestChannel(), 1);
    EXPECT_EQ(comparison.largestFrame(), 7);
    EXPECT_EQ(comparison.samples(), 16);
}

// The peer side in every build (the ARM builds under qemu): the tool run
// with --render-peer renders the blocks sent to it as the plug-in renders
// them here, after the same start (open, resume, new settings, the state).
TEST(HostToolCompare, APeerRendersTheBlocksItIsSentAsThisProcessDoes) {
    constexpr std::int32_t kBlock = 128;
    constexpr double kRate = 44100.0;
    mpc::testhost::HostedPlugin plugin;
    mpc::testhost::OpenOptions options;
    options.recordHostCalls = false;
    options.turnOn = false;
    std::string error;
    ASSERT_TRUE(plugin.open(kPlugin, options, error)) << error;
    plugin.dispatch(vst2::effOpen);
    // The rate and block size are set while the plug-in is suspended, then it is resumed. The
    // number of rounds matters: the probe's output includes counts of its preparations, so one
    // round more or less than in the peer would show up as differing samples.
    for (int round = 0; round < 2; ++round) {
        plugin.dispatch(vst2::effMainsChanged, 0, 0);
        plugin.dispatch(vst2::effSetSampleRate, 0, 0, nullptr, static_cast<float>(kRate));
        plugin.dispatch(vst2::effSetBlockSize, 0, kBlock);
        plugin.dispatch(vst2::effMainsChanged, 0, 1);
    }
    // Set before the chunk is taken, so that the state sent to the peer has the probe on as well.
    plugin.setParameter(testplugin::kProbe, 1.0f);
    host::ProgramRecord state;
    state.pluginId = plugin.effect()->uniqueID;
    state.opaque = true;
    void* chunk = nullptr;
    // Index 1 asks for the current program rather than the whole bank. The memory belongs to the
    // plug-in, so the bytes are copied into the record below.
    const std::intptr_t size = plugin.dispatch(vst2::effGetChunk, 1, 0, &chunk);
    ASSERT_GT(size, 0);
    state.chunk.assign(static_cast<const std::uint8_t*>(chunk), static_cast<const std::uint8_t*>(chunk) + size);
    // The plug-in gets back the state it has just given, so that it has been through the same
    // loading as the peer.
    ASSERT_TRUE(host::applyProgramState(plugin, state, error)) << error;

    std::vector<std::string> command = targetProgramPrefix();
    for (const char* word : {VESK_HOST_TOOL, "--render-peer", "--rate", "44100", "--block", "128"})
        command.push_back(word);
    command.push_back(kPlugin);
    host::RemoteProcessor remote;
    ASSERT_TRUE(remote.start(command, "the peer", kRate, kBlock, host::writeProgramFile(state), error)) << error;
    host::LocalProcessor local(plugin, kRate);
    // The block callback uses the peer's output count to walk the local outputs too, so the counts
    // must be equal before the render starts.
    ASSERT_EQ(remote.inputCount(), local.inputCount());
    ASSERT_EQ(remote.outputCount(), local.outputCount());

    host::RenderJob job;
    job.sampleRate = kRate;
    job.blockSize = kBlock;
    job.frames = 1000;  // the last block is a short one
    // The events fall on the first frame, inside the first block, in the second block (130 - 128 =
    // delta 2) and on the very last frame (999 - 896 = delta 103). They must be in rising order,
    // since the callback walks them once.
    for (const std::int64_t frame : {0, 5, 130, 999}) {
        host::FramedMidi message;
        message.frame = frame;
        message.bytes[0] = 0x90;
        message.bytes[1] = static_cast<std::uint8_t>(frame % 128);
        message.bytes[2] = 99;
        job.events.push_back(message);
    }
    host::SampleComparison comparison(0.0);
    mpc::testhost::AudioBuffers theirs(remote.outputCount(), kBlock);
    mpc::testhost::AudioBuffers silence(remote.inputCount(), kBlock);
    std::int64_t nonZero = 0;
    std::vector<host::BlockEvent> events;
    // Kept outside the callback so that each block goes on from the first event not yet sent.
    std::size_t next = 0;
    ASSERT_TRUE(host::runRender(
        job, local,
        [&](float* const* outputs, std::int32_t frames, std::int64_t start, std::int64_t, std::string& failure) {
            events.clear();
            for (; next < job.events.size() && job.events[next].frame < start + frames; ++next) {
                host::BlockEvent event;
                // The peer takes positions relative to the block, while the job counts frames from
                // the start of the render.
                event.delta = static_cast<std::int32_t>(job.events[next].frame - start);
                std::copy(job.events[next].bytes, job.events[next].bytes + 3, event.bytes);
                events.push_back(event);
            }
            // Cleared for each block, so that a sample left over from the block before cannot pass
            // for the peer's output.
            theirs.fill(0.0f);
            silence.fill(0.0f);
            std::int64_t cpu = 0;
            if (!remote.process(start, frames, events, silence.pointers(), theirs.pointers(), cpu, failure))
                return false;
            comparison.addBlock(outputs, theirs.pointers(), remote.outputCount(), frames, start);
            for (std::int32_t i = 0; i < frames; ++i) nonZero += outputs[0][i] != 0.0f ? 1 : 0;
            return true;
        },
        error))
        << error;
    ASSERT_TRUE(remote.finish(error)) << error;
    EXPECT_EQ(comparison.samples(), 1000 * remote.outputCount());
    EXPECT_TRUE(comparison.matches()) << comparison.overTolerance() << " differ; the most at frame "
                                      << comparison.largestFrame() << " by " << comparison.largest();
    // 1000 frames in blocks of 128 make 8 blocks, so more than 160 non-zero samples are asked for;
    // without this, two silent renders would match as well.
    EXPECT_GT(nonZero, 8 * 20);  // the probe wrote its values into every block
    plugin.close();
}

#if VESK_HOST_MEDIA_FILES
// The test plug-in's probe writes what each pass saw (its events, the time,
// the counts of its preparations) into its first output: two builds that
// were handled alike give the same samples.
TEST(HostToolCompare, TheSameRenderInAnotherVeskHostMatchesSampleForSample) {
    TempDir scratch("vesk-host-compare");
    const std::string melody = scratch.file("melody.mid");
    ASSERT_TRUE(writeMelody(melody, {{0.0, 0.1, 60, 100}, {0.05, 0.2, 72, 64}}));
    const std::string arch =
#if defined(__x86_64__)
        "x86_64";
#else
        "";
#endif
    ASSERT_FALSE(arch.empty()) << "a native build runs this test";
    const std::string command =
        "set probe 1; set detune 3; compare " + arch + " " + kPlugin + " " + melody + " tail 0.1 block 128";
    const ProgramResult run = runHostTool({kPlugin, "--log", "-c", command});
    ASSERT_TRUE(run.started) << run.error;
    ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
    // The command names no tolerance, so 1e-05 is the tool's own. Asking for a largest difference
    // of 0 is stricter than the match itself.
    EXPECT_TRUE(hasLine(run.out, "compare: every sample within 1e-05; the largest difference 0")) << run.out;
    // Not a comparison of silence: the probe's values come out on channel 1.
    const std::string levels = answerAfter(run.out, "this build:", "  channel 1: peak ");
    EXPECT_EQ(levels.find("silent"), std::string::npos) << run.out;
    // Needed beside the check above, which an empty answer would pass too.
    EXPECT_FALSE(levels.empty()) << run.out;

    // Another plug-in cannot take this one's state: the render does not start.
    const ProgramResult other =
        runHostTool({kPlugin, "-c", "compare " + arch + " /usr/lib/vst/MVerb-vst.so " + melody});
    ASSERT_TRUE(other.started) << other.error;
    EXPECT_EQ(other.exitCode, 1);
    // The search begins at the quote that closes the echoed command, so the message is checked
    // without spelling out the melody's path.
    EXPECT_NE(other.err.find("\": compare: the " + arch +
                             " build cannot render: the plug-in is another one (its ID differs)"),
              std::string::npos)
        << other.err;
}

// The ARM build of the tool and of the test plug-in, when the build tree
// beside this one has them (scripts/test aarch64), under qemu.
TEST(HostToolCompare, TheArmBuildSoundsLikeThisOne) {
    const std::string tool = VESK_HOST_TOOL;
    // The other build is found by swapping one folder: with the tool at
    // /b/native/tools/host/vesk-host, build is /b/native and root is /b. The plug-in's path keeps
    // what follows build and gets /b/aarch64 in front, so kPlugin must lie under the same build
    // folder.
    const std::string build = tool.substr(0, tool.rfind("/tools/host/"));
    const std::string root = build.substr(0, build.find_last_of('/'));
    const std::string plugin = root + "/aarch64" + std::string(kPlugin).substr(build.size());
    const std::string armTool = root + "/aarch64/tools/host/vesk-host";
    if (!fileExists(armTool) || !fileExists(plugin)) GTEST_SKIP() << "no aarch64 build beside " << build;
    TempDir scratch("vesk-host-compare-arm");
    const std::string melody = scratch.file("melody.mid");
    ASSERT_TRUE(writeMelody(melody, {{0.0, 0.1, 60, 100}, {0.05, 0.2, 72, 64}}));
    // The variable tells the tool which program to start for arm64.
    const ProgramResult run = runHostTool(
        {kPlugin, "--log", "-c", "set probe 1; compare arm64 " + plugin + " " + melody + " tail 0.1 block 256"},
        {"VESK_HOST_ARM64=" + armTool});
    ASSERT_TRUE(run.started) << run.error;
    ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
    EXPECT_TRUE(hasLine(run.out, "compare: every sample within 1e-05; the largest difference 0")) << run.out;
    // A peak directly under the arm64 heading shows that the other side's first channel was not
    // silent either.
    EXPECT_NE(run.out.find("the arm64 build:\n  channel 1: peak "), std::string::npos) << run.out;
}
#endif

}  // namespace
}  // namespace vesk::test
