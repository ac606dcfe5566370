// The file variant reads entry by entry against the size the catalogue
// declared; every bound is 64-bit, also on 32-bit ARM.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "installer/InstallPackage.h"
#include "installer/PackageWriter.h"
#include "tests/installer/InstallerTestSupport.h"

namespace vesk {
namespace {

using namespace vesk::test;
using Bytes = std::vector<std::uint8_t>;
using Tree = std::map<std::string, std::string>;

TEST(InstallPackageFileTest, EntriesMustLieWithinTheDeclaredSize) {
    const Bytes two = buildPackage({{"a", "first"}, {"b/c", "second"}});
    const std::uint64_t endOfFirst = 8 + 2 + 1 + 8 + 5;
    const std::uint64_t huge = std::uint64_t{1} << 33;
    const struct {
        const char* name;
        Bytes package;
        std::uint64_t declaredSize;
        InstallFault fault;  // none: installs two's entries
    } cases[] = {
        {"declared larger than the file", two, two.size() + huge, InstallFault::none},
        {"declared exactly", two, two.size(), InstallFault::none},
        {"declared one byte short", two, two.size() - 1, InstallFault::truncated},
        {"second header past the declared end", two, endOfFirst, InstallFault::truncated},
        {"header past the declared end", oneEntry("a", 1, "x"), 8, InstallFault::truncated},
        {"declared 0", oneEntry("a", 1, "x"), 0, InstallFault::truncated},
        // Here the room left after the header would wrap to nearly 2^64 if it were
        // computed before the header was found to lie past the declared end.
        {"data length near 2^64, header past the declared end", oneEntry("a", ~std::uint64_t{0} - 100, "x"), 8,
         InstallFault::truncated},
        {"data length near 2^64", oneEntry("a", ~std::uint64_t{0} - 100, "x"), 20, InstallFault::truncated},
        // A length kept whole (not cut to 32 bits) reads past the file's end.
        {"data length 2^32 + 1, one byte present", oneEntry("a", (std::uint64_t{1} << 32) + 1, "x"), huge,
         InstallFault::driveFull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir scratch;
        const std::string plugins = scratch / "plugins";
        ASSERT_TRUE(makeFolders(plugins));
        ASSERT_TRUE(test::writeFile(scratch / "package.dl", c.package));
        InstallFailure failure;
        const bool installed = installPackageFile(scratch / "package.dl", c.declaredSize, plugins, kFolder, failure);
        if (c.fault == InstallFault::none) {
            ASSERT_TRUE(installed) << failure;
            EXPECT_EQ(test::readTree(plugins), (Tree{{kFolder, "<folder>"},
                                                     {kFolder + "/a", "first"},
                                                     {kFolder + "/b", "<folder>"},
                                                     {kFolder + "/b/c", "second"}}));
        } else {
            EXPECT_FALSE(installed);
            EXPECT_EQ(failure.kind, c.fault);
            EXPECT_TRUE(test::readTree(plugins).empty());
        }
    }
}

TEST(InstallPackageFileTest, UnpacksAnEntryLargerThan2GiB) {
    test::TempDir scratch;
    // On a tmpfs the 2 GiB written cost memory copies, where a disk would
    // take them through its page cache and out to the device, and the
    // package's hole reads as zeros without filling pages either.
    const test::ScopedMount tmpfs(scratch.path(), std::uint64_t{3} << 30);
    ASSERT_TRUE(tmpfs.mounted()) << tmpfs.error();
    const std::uint64_t length = (std::uint64_t{1} << 31) + 1;
    Bytes header;
    appendPackageHeader(header, 1);
    appendEntryHeader(header, "big.bin", length);
    const std::string packagePath = scratch / "package.dl";
    ASSERT_TRUE(test::writeFile(packagePath, header));
    // The data is a hole: nothing is stored, it reads as zeros.
    const int fd = ::open(packagePath.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(header.size() + length)), 0);
    ::close(fd);

    InstallFailure failure;
    ASSERT_TRUE(installPackageFile(packagePath, header.size() + length, scratch.path(), kFolder, failure)) << failure;
    struct stat info;
    ASSERT_EQ(::stat((scratch / (kFolder + "/big.bin")).c_str(), &info), 0);
    EXPECT_EQ(static_cast<std::uint64_t>(info.st_size), length);
}

}  // namespace
}  // namespace vesk
