// The report after a render: levels per channel, the odd samples counted
// and the first one located, CPU time against the block's real time.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tools/host/RenderReport.h"
#include "tools/host/RenderRequest.h"

namespace vesk::host {
namespace {

TEST(RenderReport, LevelsOddSamplesAndCpuTimeAsTheEngineerReadsThem) {
    // Three channels of 441 frames at 44100 Hz: 441 / 44100 = 0.01 s, the 10000 us that the CPU
    // line measures against.
    RenderReport report(3, 44100.0, 441);  // blocks of 10 ms
    std::vector<float> half(441, 0.5f);
    std::vector<float> square(441);
    // Each sample has magnitude 0.25, so peak and RMS are the same level, -12.04 dBFS.
    for (std::size_t i = 0; i < square.size(); ++i) square[i] = i % 2 == 0 ? 0.25f : -0.25f;
    std::vector<float> silence(441, 0.0f);
    const float* first[3] = {half.data(), square.data(), silence.data()};
    report.addBlock(first, 441, 0, 1000000);  // 1 ms of CPU

    std::vector<float> odd = half;
    // One odd sample of each kind goes into the second block, which starts at frame 441: the
    // denormal lands on frame 448, the NaN on 450, and the infinity in channel 2 on 444.
    odd[7] = std::numeric_limits<float>::denorm_min();
    odd[9] = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> infinite = square;
    infinite[3] = -std::numeric_limits<float>::infinity();
    const float* second[3] = {odd.data(), infinite.data(), silence.data()};
    report.addBlock(second, 441, 441, 3000000);

    EXPECT_EQ(report.frames(), 882);
    EXPECT_EQ(report.blocks(), 2);
    EXPECT_EQ(report.nanCount(), 1);
    EXPECT_EQ(report.infiniteCount(), 1);
    EXPECT_EQ(report.denormalCount(), 1);
    EXPECT_FALSE(report.silent());
    EXPECT_DOUBLE_EQ(report.peak(0), 0.5);  // the NaN and the infinity stay out of the levels
    EXPECT_DOUBLE_EQ(report.peak(1), 0.25);
    EXPECT_EQ(report.peak(2), 0.0);
    const std::vector<std::string> lines = report.lines();
    // One line for each of the three channels, then the odd counts, the first odd sample and the
    // CPU time.
    ASSERT_EQ(lines.size(), 6u);
    // 0.5 is -6.02 dBFS; one sample of 882 missing (the NaN) lowers the RMS a little.
    EXPECT_EQ(lines[0].rfind("  channel 1: peak -6.02 dBFS, RMS -6.0", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("  channel 2: peak -12.04 dBFS, RMS -12.0", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "  channel 3: peak silent, RMS silent");
    EXPECT_EQ(lines[3], "  NaN: 1, infinities: 1, denormals: 1");
    // First means in reading order, channel by channel within a block: the infinity at frame 444
    // is earlier in time but sits in channel 2. The frame counts from the start of the render, 441
    // + 7 = 448.
    EXPECT_EQ(lines[4], "  the first: a denormal at channel 1, frame 448");
    // (1 ms + 3 ms) / 2 = 2000 us, a fifth of the block's 10000 us; the most is the second block
    // alone.
    EXPECT_EQ(lines[5], "  CPU per 10000 us block: mean 2000.0 us (20.00 %), most 3000.0 us (30.00 %)");
    for (const std::string& line : lines) EXPECT_LE(line.size(), 80u) << line;

    RenderReport quiet(1, 48000.0, 64);
    const float* none[1] = {silence.data()};
    quiet.addBlock(none, 64, 0, 0);
    EXPECT_TRUE(quiet.silent());
    // With one channel the line on odd samples moves up to index 1, and has its own wording when
    // all three counts are zero.
    EXPECT_EQ(quiet.lines()[1], "  no NaN, no infinities, no denormals");
}

TEST(RenderRequest, FilesThenSettingsInAnyOrder) {
    RenderRequest request;
    std::string error;
    // The flag says whether "tolerance" counts as a setting; here it does not, and the quoted name
    // keeps its blank.
    ASSERT_TRUE(parseRenderRequest("in.wav \"my out.flac\" rate 48000 tail 2.5 block 64", false, request, error))
        << error;
    EXPECT_EQ(request.files, (std::vector<std::string>{"in.wav", "my out.flac"}));
    EXPECT_EQ(request.rate, 48000.0);
    EXPECT_EQ(request.tail, 2.5);
    EXPECT_EQ(request.block, 64);
    // A negative value marks a setting that was not given.
    EXPECT_LT(request.tolerance, 0.0);
    // The same request is parsed into again, so what the first text set must not linger: three
    // files rather than five, the tail back from 2.5 to its negative default, the block from 64 to
    // 0.
    ASSERT_TRUE(parseRenderRequest("arm64 lib.so in.mid tolerance 0.001", true, request, error)) << error;
    EXPECT_EQ(request.tolerance, 0.001);
    EXPECT_EQ(request.files.size(), 3u);
    EXPECT_LT(request.tail, 0.0);  // the default
    EXPECT_EQ(request.block, 0);

    // Values just outside a range, a fraction where a whole number is wanted, and a setting with
    // nothing after it, which is quoted as "".
    const struct {
        const char* text;
        bool tolerance;
        const char* error;
    } refused[] = {
        {"a b block 0", false, "block wants a number of frames from 1 to 65536, not \"0\""},
        {"a b block 1.5", false, "block wants a number of frames from 1 to 65536, not \"1.5\""},
        {"a b rate 10", false, "rate wants a sample rate in Hz from 1000 to 1536000, not \"10\""},
        {"a b tail -1", false, "tail wants seconds from 0 to 3600, not \"-1\""},
        {"a b tail", false, "tail wants seconds from 0 to 3600, not \"\""},
        {"a b c tolerance 3", true, "tolerance wants a sample difference from 0 to 2, not \"3\""},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.text);
        EXPECT_FALSE(parseRenderRequest(c.text, c.tolerance, request, error));
        EXPECT_EQ(error, c.error);
    }
    // For render, "tolerance" is no setting: it is taken as a file.
    ASSERT_TRUE(parseRenderRequest("a b tolerance 1", false, request, error));
    // The four files are "a", "b", "tolerance" and "1".
    EXPECT_EQ(request.files.size(), 4u);
    EXPECT_EQ(rateText(44100.0), "44100 Hz");
}

}  // namespace
}  // namespace vesk::host
