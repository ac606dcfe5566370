// What vesk-publish shows while a long step runs: on a terminal one line
// redrawn in place, through a pipe plain lines, each with the bytes done of
// the step's total, the rate and the time left; and what Ctrl-C in such a
// step says. The step is made long by holding the tool's reads of its input,
// as a slow drive would, so that it is surely under way when the test looks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "installer/FileHelpers.h"
#include "tests/support/ElfFixture.h"
#include "tests/support/ReadGate.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"

namespace vesk {
namespace {

using test::contains;

constexpr off_t kInputBytes = 67108864;  // 64 MiB, read in 1 MiB pieces

enum class Output { Terminal, Pipe };

// The tool with stdout and stderr on a new terminal or on one pipe; reader
// is the side the test reads. Answers the child, or -1.
pid_t startTool(const std::vector<std::string>& args, Output output, int& reader) {
    std::vector<std::string> argv = test::targetProgramPrefix();
    argv.push_back(VESK_PUBLISH_TOOL);
    argv.insert(argv.end(), args.begin(), args.end());
    int writer = -1;
    std::string side;
    if (output == Output::Terminal) {
        reader = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (reader < 0 || ::grantpt(reader) != 0 || ::unlockpt(reader) != 0) return -1;
        side = ::ptsname(reader);
    } else {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
        reader = ends[0];
        writer = ends[1];
    }
    std::vector<char*> arguments;
    for (std::string& word : argv) arguments.push_back(&word[0]);
    arguments.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        const int out = output == Output::Terminal ? ::open(side.c_str(), O_RDWR) : writer;
        if (out < 0) ::_exit(126);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        ::signal(SIGINT, SIG_DFL);
        ::execvp(arguments[0], arguments.data());
        ::_exit(127);
    }
    if (writer >= 0) ::close(writer);
    return pid;
}

// Reads what the tool writes until `text` appears, its output ends, or
// `seconds` pass; false unless the text appeared.
bool readUntil(int reader, std::string& shown, const std::string& text, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (text.empty() || shown.find(text) == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        pollfd ready{reader, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(left)) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(reader, buffer, sizeof buffer);
        if (n <= 0) return false;  // the tool is gone
        shown.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

class PublishProgressTest : public ::testing::TestWithParam<Output> {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::makeFolders(scratch.file("Big")));
        const int fd = ::open(input().c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, kInputBytes), 0);  // sparse: cheap to make
        ::close(fd);
        std::string error;
        ASSERT_TRUE(gate.start(input(), error)) << error;
    }

    std::string input() const { return scratch.file("Big/Big.so"); }
    std::string folder() const { return scratch.file("Big"); }

    // Lets `count` reads of the input go, then holds the next one.
    void letReadsGo(int count) {
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(gate.nextRead(60)) << "read " << i;
            ASSERT_TRUE(gate.pass());
        }
        ASSERT_TRUE(gate.nextRead(60));
    }

    test::TempDir scratch{"vesk-publish-progress"};
    test::ReadGate gate;
};

TEST_P(PublishProgressTest, ALongCheckShowsBytesRateAndTimeLeft) {
    int reader = -1;
    const pid_t pid = startTool({"pack", folder(), scratch.file("big.vpk")}, GetParam(), reader);
    ASSERT_GT(pid, 0);
    letReadsGo(8);
    // Held there, the check goes on past its first second and says how far it is.
    std::string shown;
    const std::string step = "checking the files of " + folder() + ": ";
    EXPECT_TRUE(readUntil(reader, shown, " s left", 120)) << shown;
    gate.open();
    readUntil(reader, shown, "", 120);  // to the end of its output
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(reader);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << shown;
    EXPECT_TRUE(contains(shown, "fingerprint ")) << shown;

    const std::regex line(std::regex_replace(step, std::regex(R"([/.+])"), R"(\$&)") +
                          R"(([0-9]+) of 64 MiB, [0-9]+\.[0-9] MiB/s, [0-9]+ s left)");
    std::smatch found;
    ASSERT_TRUE(std::regex_search(shown, found, line)) << shown;
    EXPECT_GE(std::stoi(found[1].str()), 1) << found[0];  // of the reads let through (8 MiB)
    EXPECT_LT(std::stoi(found[1].str()), 64) << found[0];
    if (GetParam() == Output::Terminal) {
        // One line, redrawn in place, and cleared before the result is shown.
        EXPECT_TRUE(contains(shown, "\r" + step)) << shown;
        EXPECT_FALSE(contains(shown, step.substr(0, step.size() - 2) + "\n")) << shown;
        const std::size_t last = shown.rfind("\r" + step);
        const std::size_t cleared = shown.find("\r\033[K", last + 1);
        EXPECT_NE(cleared, std::string::npos) << shown;
        EXPECT_LT(cleared, shown.find("size ")) << shown;
    } else {
        // Plain lines, nothing a terminal would act on.
        EXPECT_FALSE(contains(shown, "\r")) << shown;
        EXPECT_FALSE(contains(shown, "\033")) << shown;
        EXPECT_TRUE(
            std::regex_search(shown, std::regex("(^|\n)" + std::regex_replace(step, std::regex(R"([/.+])"), R"(\$&)"))))
            << shown;
    }
}

TEST_P(PublishProgressTest, CtrlCDuringTheCheckSaysWhatItStoppedAndLeavesNothing) {
    int reader = -1;
    const pid_t pid = startTool({"pack", folder(), scratch.file("big.vpk")}, GetParam(), reader);
    ASSERT_GT(pid, 0);
    letReadsGo(2);
    ASSERT_EQ(::kill(pid, SIGINT), 0);
    gate.open();
    std::string shown;
    readUntil(reader, shown, "", 120);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(reader);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status << shown;
    EXPECT_TRUE(
        contains(shown, "vesk-publish pack: interrupted while checking the files of " + folder() + "; nothing written"))
        << shown;
    EXPECT_FALSE(contains(shown, "fingerprint")) << shown;
    std::vector<std::string> names;
    ASSERT_TRUE(listFolder(scratch.path(), names));
    EXPECT_EQ(names, std::vector<std::string>{"Big"});
}

// verify only reads: Ctrl-C ends it at once and says that nothing changed.
TEST_P(PublishProgressTest, CtrlCDuringVerifySaysNothingWasChanged) {
    auto tool = [](const std::vector<std::string>& args) {
        std::vector<std::string> argv = test::targetProgramPrefix();
        argv.push_back(VESK_PUBLISH_TOOL);
        argv.insert(argv.end(), args.begin(), args.end());
        return test::runProgram(argv);
    };
    ASSERT_TRUE(test::writeFilesUnder(
        scratch.path(), {{"Tide/Tidewater.so", test::elfFile(test::ElfMachine::Arm64)},
                         {"Tide/arm32/Tidewater.so", test::elfFile(test::ElfMachine::Arm32HardFloat)},
                         {"Tide/plugin.json", "{\"version\": \"1.0.0\"}\n"},
                         {"licence.txt", "Studio Vesk licence\n"},
                         {"catalogue.txt",
                          "site https://catalogue.example.invalid\nchunk-above 1000000000\nlicence licence.txt\n"
                          "plugin VsTw 1.0.0 \"Studio Vesk - VST - Tidewater Pad\" Tide\n"}}));
    const int fd = ::open(scratch.file("Tide/Samples.bin").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, kInputBytes / 2), 0);
    ::close(fd);
    const test::ProgramResult keygen = tool({"keygen", scratch.file("maker.key")});
    ASSERT_EQ(keygen.exitCode, 0) << keygen.err;
    const test::ProgramResult built =
        tool({"catalogue", scratch.file("catalogue.txt"), scratch.file("maker.key"), scratch.file("site")});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    const std::string manifest = test::readFile(scratch.file("site/api/hub/manifest"));

    test::ReadGate packageGate;
    std::string error;
    ASSERT_TRUE(packageGate.start(scratch.file("site/packages/VsTw/1.0.0/any.vpk"), error)) << error;
    int reader = -1;
    const pid_t pid = startTool({"verify", keygen.out.substr(0, 64), scratch.file("site")}, GetParam(), reader);
    ASSERT_GT(pid, 0);
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(packageGate.nextRead(60));
        ASSERT_TRUE(packageGate.pass());
    }
    ASSERT_TRUE(packageGate.nextRead(60));
    ASSERT_EQ(::kill(pid, SIGINT), 0);
    packageGate.open();
    std::string shown;
    readUntil(reader, shown, "", 120);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(reader);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status << shown;
    EXPECT_TRUE(contains(shown, "vesk-publish verify: interrupted; it only reads, so nothing was changed")) << shown;
    EXPECT_FALSE(contains(shown, "verified catalogue")) << shown;
    EXPECT_EQ(test::readFile(scratch.file("site/api/hub/manifest")), manifest);
}

INSTANTIATE_TEST_SUITE_P(Shown, PublishProgressTest, ::testing::Values(Output::Terminal, Output::Pipe),
                         [](const ::testing::TestParamInfo<Output>& testCase) {
                             return std::string(testCase.param == Output::Terminal ? "OnATerminal" : "ThroughAPipe");
                         });

}  // namespace
}  // namespace vesk
