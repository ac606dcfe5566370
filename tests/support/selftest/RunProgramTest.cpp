/*
 * Runs small shell commands through runProgram and checks the output, error text, exit code and
 * start status it returns.
 */
#include <gtest/gtest.h>

#include "tests/support/RunProgram.h"

namespace vesk::test {
namespace {

TEST(RunProgram, PassesInputAndCollectsBothOutputsAndTheExitCode) {
    const ProgramResult result = runProgram({"sh", "-c", "cat; echo oops >&2; exit 3"}, "to stdin\n");
    ASSERT_TRUE(result.started) << result.error;
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.out, "to stdin\n");
    EXPECT_EQ(result.err, "oops\n");
}

TEST(RunProgram, MoreDataThanAPipeHoldsGoesBothWaysWithoutBlocking) {
    std::string input;
    // At 3 MiB, cat fills its output pipe while input is still waiting, so a caller that wrote
    // everything before reading would hang.
    for (int i = 0; input.size() < 3 * 1024 * 1024; ++i) input += std::to_string(i) + "\n";
    const ProgramResult result = runProgram({"sh", "-c", "cat; cat /proc/self/status >&2"}, input);
    ASSERT_TRUE(result.started) << result.error;
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, input);
    EXPECT_FALSE(result.err.empty());
}

TEST(RunProgram, AProgramThatIgnoresItsInputDoesNotStopTheCaller) {
    // true exits without reading and 1 MiB exceeds a pipe's usual capacity, so writing meets a
    // closed pipe. An unhandled SIGPIPE would end the test process here.
    const ProgramResult result = runProgram({"true"}, std::string(1024 * 1024, 'x'));
    ASSERT_TRUE(result.started) << result.error;
    EXPECT_EQ(result.exitCode, 0);
}

TEST(RunProgram, ExtraEnvironmentReplacesOurs) {
    // HOME normally exists already and shows replacement; VESK_EXTRA shows that a new variable is
    // added.
    const ProgramResult result =
        runProgram({"sh", "-c", "printf '%s|%s' \"$HOME\" \"$VESK_EXTRA\""}, "", {"HOME=/elsewhere", "VESK_EXTRA=1"});
    ASSERT_TRUE(result.started) << result.error;
    EXPECT_EQ(result.out, "/elsewhere|1");
}

TEST(RunProgram, AMissingProgramIsReportedAsNotStarted) {
    const ProgramResult result = runProgram({"/nonexistent/vesk-no-such-program"});
    EXPECT_FALSE(result.started);
    EXPECT_NE(result.error.find("cannot run"), std::string::npos) << result.error;
}

TEST(RunProgram, ASignalEndingTheProgramGivesItsNumberAbove128) {
    // The shell signals itself through $$; SIGTERM is 15, so the expected code is 143.
    const ProgramResult result = runProgram({"sh", "-c", "kill -TERM $$"});
    ASSERT_TRUE(result.started) << result.error;
    EXPECT_EQ(result.exitCode, 128 + 15);
}

}  // namespace
}  // namespace vesk::test
