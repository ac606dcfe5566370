// What vesk-publish says and leaves when Ctrl-C arrives while it writes: a
// signal taken after the output was put in place keeps it and says so (the
// command ends with status 0); one taken before removes the temporary, keeps
// what was at the output's name and ends by the signal (status 130).
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <vector>

#include "installer/FileHelpers.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"
#include "tools/publish/OutputFiles.h"
#include "tools/publish/PackageFileWriter.h"

namespace vesk {
namespace {

using test::contains;

TEST(PublishInterruptTest, AFinishedOutputStaysAndIsNamedAnUnfinishedOneIsRemoved) {
    test::TempDir scratch{"vesk-publish-interrupt"};
    const std::string output = scratch.file("out.vpk");
    ASSERT_TRUE(test::writeFile(output, "VPK1 the previous package"));

    // Interrupted before the rename: the temporary goes, the previous package stays.
    std::string temporary, error;
    ASSERT_TRUE(publish::createTemporaryFile(output, temporary, error)) << error;
    ASSERT_TRUE(test::writeFile(temporary, "VPK1 the new package"));
    publish::writingInterrupted = SIGINT;
    EXPECT_FALSE(publish::commitTemporaryFile(temporary, output, true, publish::OutputKind::package, error));
    EXPECT_EQ(error, "interrupted; nothing written");
    EXPECT_FALSE(test::fileExists(temporary));
    EXPECT_EQ(test::readFile(output), "VPK1 the previous package");
    EXPECT_EXIT(publish::endIfInterrupted("pack", false, output), ::testing::KilledBySignal(SIGINT),
                "vesk-publish pack: interrupted; nothing written, temporary files removed");

    // Interrupted after the rename: the finished output is in place, and said to be.
    publish::writingInterrupted = 0;
    error.clear();
    ASSERT_TRUE(publish::createTemporaryFile(output, temporary, error)) << error;
    ASSERT_TRUE(test::writeFile(temporary, "VPK1 the new package"));
    ASSERT_TRUE(publish::commitTemporaryFile(temporary, output, true, publish::OutputKind::package, error)) << error;
    publish::writingInterrupted = SIGINT;
    ::testing::internal::CaptureStderr();
    publish::endIfInterrupted("pack", true, output);
    const std::string said = ::testing::internal::GetCapturedStderr();
    publish::writingInterrupted = 0;
    EXPECT_EQ(said, "vesk-publish pack: interrupted after " + output + " was finished; it is in place\n");
    EXPECT_FALSE(contains(said, "nothing written"));
    EXPECT_EQ(test::readFile(output), "VPK1 the new package");
    std::vector<std::string> names;
    ASSERT_TRUE(listFolder(scratch.path(), names));
    EXPECT_EQ(names, std::vector<std::string>{"out.vpk"});
}

}  // namespace
}  // namespace vesk
