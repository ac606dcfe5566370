// An exception while a package file is unpacked (out of memory, which the
// hub's worker survives) must not leave the package open, a download on the
// drive or a staging folder behind: each is owned by an object that tidies
// it on every way out. This program replaces operator new so that one chosen
// allocation fails.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "installer/FileHelpers.h"
#include "installer/InstallPackage.h"
#include "installer/PackageWriter.h"
#include "tests/installer/InstallerTestSupport.h"

namespace {
// The size of the allocation that is to fail once; 0: none.
std::atomic<std::size_t> failingAllocation{0};

void* allocate(std::size_t size) {
    std::size_t expected = size;
    if (size != 0 && failingAllocation.compare_exchange_strong(expected, 0)) throw std::bad_alloc();
    if (void* memory = std::malloc(size != 0 ? size : 1)) return memory;
    throw std::bad_alloc();
}
}  // namespace

// Not inlined: gcc would otherwise see free() under a new-expression and
// warn of a mismatch that is not one (these operators pair malloc and free).
[[gnu::noinline]] void* operator new(std::size_t size) { return allocate(size); }
[[gnu::noinline]] void* operator new[](std::size_t size) { return allocate(size); }
[[gnu::noinline]] void operator delete(void* memory) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete[](void* memory) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

namespace vesk {
namespace {

using test::kFolder;
using Tree = std::map<std::string, std::string>;

// Descriptors of this process open on path (also once it is deleted).
int openDescriptors(const std::string& path) {
    int count = 0;
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr) return -1;
    while (const dirent* entry = ::readdir(folder)) {
        char target[4096];
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
        if (length <= 0) continue;
        const std::string name(target, static_cast<std::size_t>(length));
        if (name == path || name == path + " (deleted)") ++count;
    }
    ::closedir(folder);
    return count;
}

// Throws where the presets backup would run, or where a staged version is checked.
class ThrowingHook : public BeforeSwap {
public:
    explicit ThrowingHook(bool inCheck) : inCheck_(inCheck) {}
    bool checkStaged(const std::string&, std::string&) override {
        if (inCheck_) throw std::runtime_error("check");
        return true;
    }
    bool run(const std::string&, std::string&) override { throw std::runtime_error("backup"); }

private:
    bool inCheck_;
};

TEST(UnpackExceptionTest, NothingIsLeftOpenOrBehindWhenUnpackingThrows) {
    // The second entry's path is long enough to be allocated on the heap:
    // reading it throws inside the entry loop, after the first entry is staged.
    std::string longPath = "Presets";
    for (int i = 0; i < 5; ++i) longPath += "/" + std::string(50, 'p');
    longPath += "/Deep.fxp";
    const std::vector<std::uint8_t> package = buildPackage({{"Fernwell.so", "new library"}, {longPath, "factory"}});
    enum class Where { EntryLoop, Check, Backup };
    const struct {
        const char* what;
        Where where;
        bool download;
    } cases[] = {
        {"in the entry loop", Where::EntryLoop, false},
        {"in the entry loop, a download", Where::EntryLoop, true},
        {"in the staged version's check", Where::Check, false},
        {"in the presets backup, a download", Where::Backup, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir scratch;
        const std::string plugins = scratch / "plugins";
        const std::string pluginFolder = plugins + "/" + kFolder;
        const std::string packagePath = scratch / "package.vpk";
        ASSERT_TRUE(makeFolders(pluginFolder));
        ASSERT_TRUE(test::writeFile(pluginFolder + "/Fernwell.so", "old library"));
        ASSERT_TRUE(test::writeFile(packagePath, package));
        ThrowingHook hook(c.where == Where::Check);
        InstallFailure failure;
        bool threw = false;
        try {
            if (c.where == Where::EntryLoop) failingAllocation = longPath.size() + 1;
            if (c.download)
                (void)installDownloadedPackage(packagePath, package.size(), plugins, kFolder, failure, &hook);
            else
                (void)installPackageFile(packagePath, package.size(), plugins, kFolder, failure, &hook);
        } catch (const std::exception&) {
            threw = true;
        }
        failingAllocation = 0;
        EXPECT_TRUE(threw) << failure;
        EXPECT_EQ(openDescriptors(packagePath), 0);
        EXPECT_EQ(test::exists(packagePath), !c.download);
        EXPECT_FALSE(test::exists(pluginFolder + ".part"));
        EXPECT_EQ(test::readTree(pluginFolder), (Tree{{"Fernwell.so", "old library"}}));
    }
}

}  // namespace
}  // namespace vesk
