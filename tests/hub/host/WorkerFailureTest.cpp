// An exception inside a pass of the worker (memory that runs out, a length
// beyond a container's limit, a thread or lock the system refuses) must not
// end the host's process: the pass is given up, "info" says so, the buttons
// return to "Idle", the log keeps the reason and the next command is served.
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/hub/HubFixture.h"
#include "tests/support/TestFiles.h"

namespace vesk::test {
namespace {

struct PassFailure {
    const char* name;
    const char* kind;    // what the test variant of the hub throws
    const char* shown;   // the whole "info" message
    const char* logged;  // the log line
};

void PrintTo(const PassFailure& value, std::ostream* out) { *out << value.name; }

class WorkerFailureTest : public HubTest, public ::testing::WithParamInterface<PassFailure> {};

TEST_P(WorkerFailureTest, APassThatThrowsIsReportedAndTheWorkerGoesOn) {
    const PassFailure& failure = GetParam();
    const std::string request = work.file("fail-next-pass");
    setenv("VESK_TEST_PASS_FAILURE_FILE", request.c_str(), 1);
    openHub();
    ASSERT_TRUE(waitInfo("Back up your MPC drive, then touch I ACCEPT (step 1)."));

    ASSERT_TRUE(writeFile(request, std::string(failure.kind) + "\n"));
    pressAndWait(kCheck);  // the buttons are back on "Idle" (asserted there)
    EXPECT_TRUE(waitInfo(failure.shown));
    EXPECT_FALSE(fileExists(request)) << "the failure was never raised";
    const std::vector<std::string> messages = logMessages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), failure.logged);
    EXPECT_EQ(text(kCheckInfo), "") << "the failed pass still ran its check";

    // The same worker serves the next press: the check runs (and finds no server).
    pressAndWait(kCheck);
    EXPECT_TRUE(waitText(kCheckInfo, "Check failed: see the message b"));  // cut to 31 characters
    EXPECT_TRUE(waitInfo("127.0.0.1:1 not reachable. Try again later."));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, WorkerFailureTest,
    ::testing::Values(PassFailure{"OutOfMemory", "bad_alloc", "Failed: out of memory. Try again.",
                                  "error: out of memory"},
                      PassFailure{"LengthError", "length_error", "Failed: internal error. Try again.",
                                  "error: basic_string::_M_create"},
                      PassFailure{"SystemError", "system_error", "Failed: system error 11. Try again.",
                                  "error: Resource temporarily unavailable"}),
    [](const ::testing::TestParamInfo<PassFailure>& testCase) { return std::string(testCase.param.name); });

}  // namespace
}  // namespace vesk::test
