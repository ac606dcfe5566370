// What the dynamic loader needs of a device to load a plug-in, read from the
// library's bytes: ELF files made by the tests, with one thing changed each,
// damaged copies of them, and the hub libraries this build makes.
#include <gtest/gtest.h>

#include <gnu/libc-version.h>

#include "config/BuildSettings.h"
#include "installer/ElfFile.h"
#include "installer/PluginLoadCheck.h"
#include "tests/support/ElfFixture.h"
#include "tests/support/TestFiles.h"

namespace vesk {
namespace {

using test::ElfEntry;
using test::ElfLinkage;
using test::ElfMachine;

// Returns an empty string when the library would load, and otherwise the reason as the user would
// read it. Without offered, only the C library of the given version counts as present.
std::string loadProblem(const std::string& bytes, const std::string& cLibrary,
                        const elf::LoaderNeeds* offered = nullptr) {
    return pluginLoadProblem(bytes.data(), bytes.size(), cLibrary, offered);
}

// The defaults describe a plug-in that loads: an exported entry function, no extra symbol versions
// and no GNU hash table. The versions are added to what the fixture writes by itself, such as
// GLIBC_2.4 in the arm32 file read further down.
ElfLinkage linkage(std::vector<std::string> needed, std::vector<std::string> versions = {},
                   ElfEntry entry = ElfEntry::Function, bool gnuHash = false) {
    ElfLinkage result;
    result.needed = std::move(needed);
    result.versions = std::move(versions);
    result.entry = entry;
    result.gnuHash = gnuHash;
    return result;
}

// Each row builds a file that differs from a loadable one in one respect and compares the whole
// message, so the wording is part of what is fixed here.
TEST(PluginLoadCheckTest, OnlyAnExportedEntryTheCLibraryAndItsVersionsUpToTheDevicesLoad) {
    const std::vector<std::string> libc{"libc.so.6"};
    // The device's own version counts as present: GLIBC_2.28 loads on 2.28, and GLIBC_2.29 does
    // not. Parts are compared as numbers: 2.100 is newer than 2.36, though as text "1" sorts
    // before "3", and 2.3.4 is older because 3 is below 36. Library names must match one of a
    // fixed set exactly, so libc.so.7 and an unknown ld-linux name are refused.
    const struct {
        const char* what;
        ElfMachine machine;
        ElfLinkage linkage;
        std::string cLibrary;
        std::string problem;  // empty: it loads
    } cases[] = {
        {"a plug-in as the hub is built (arm64)", ElfMachine::Arm64, linkage(libc), "2.28", ""},
        {"the same counted by its GNU hash table", ElfMachine::Arm64, linkage(libc, {}, ElfEntry::Function, true),
         "2.28", ""},
        {"arm32 with the whole C library set, up to the floor", ElfMachine::Arm32HardFloat,
         linkage({"libc.so.6", "libm.so.6", "libdl.so.2", "libpthread.so.0", "librt.so.1", "ld-linux-armhf.so.3"},
                 {"GLIBC_2.28"}, ElfEntry::Function, true),
         "2.28", ""},
        {"x86_64 with its loader and a three-part version", ElfMachine::X86_64,
         linkage({"libc.so.6", "ld-linux-x86-64.so.2"}, {"GLIBC_2.3.4"}), "2.36", ""},
        {"the aarch64 loader", ElfMachine::Arm64, linkage({"libc.so.6", "ld-linux-aarch64.so.1"}), "2.28", ""},
        {"a version the device's C library has", ElfMachine::Arm64, linkage(libc, {"GLIBC_2.34"}), "2.36", ""},
        {"no VSTPluginMain", ElfMachine::Arm64, linkage(libc, {}, ElfEntry::Missing), "2.28",
         "does not export VSTPluginMain"},
        {"no VSTPluginMain, GNU hash", ElfMachine::Arm32HardFloat, linkage(libc, {}, ElfEntry::Missing, true), "2.28",
         "does not export VSTPluginMain"},
        {"VSTPluginMain as an object", ElfMachine::Arm32HardFloat, linkage(libc, {}, ElfEntry::Object), "2.28",
         "has VSTPluginMain, but not as an exported global function"},
        {"VSTPluginMain as a local function", ElfMachine::Arm64, linkage(libc, {}, ElfEntry::Local), "2.28",
         "has VSTPluginMain, but not as an exported global function"},
        {"VSTPluginMain imported, not defined", ElfMachine::Arm64, linkage(libc, {}, ElfEntry::Undefined), "2.28",
         "does not export VSTPluginMain"},
        {"the C++ runtime library", ElfMachine::Arm64, linkage({"libc.so.6", "libstdc++.so.6"}), "2.36",
         "needs libstdc++.so.6, which is not part of the C library"},
        {"a library the device lacks", ElfMachine::Arm32HardFloat, linkage({"libc.so.6", "libfoo.so"}), "2.36",
         "needs libfoo.so, which is not part of the C library"},
        {"a C library soname of another version", ElfMachine::Arm64, linkage({"libc.so.7"}), "2.36",
         "needs libc.so.7, which is not part of the C library"},
        {"another processor's loader name is no pattern", ElfMachine::Arm64, linkage({"ld-linux-foo.so.1"}), "2.36",
         "needs ld-linux-foo.so.1, which is not part of the C library"},
        {"a C library version above the device's", ElfMachine::Arm64, linkage(libc, {"GLIBC_2.99"}), "2.36",
         "needs GLIBC_2.99, newer than C library 2.36"},
        {"one step above the floor", ElfMachine::Arm32HardFloat, linkage(libc, {"GLIBC_2.29"}), "2.28",
         "needs GLIBC_2.29, newer than C library 2.28"},
        {"numbers compared as numbers", ElfMachine::Arm64, linkage(libc, {"GLIBC_2.100"}), "2.36",
         "needs GLIBC_2.100, newer than C library 2.36"},
        {"a C++ runtime version", ElfMachine::Arm64, linkage(libc, {"GLIBCXX_3.4"}), "2.36",
         "needs the C++ runtime (GLIBCXX_3.4)"},
        {"a C++ ABI version", ElfMachine::Arm32HardFloat, linkage(libc, {"CXXABI_1.3"}), "2.36",
         "needs the C++ runtime (CXXABI_1.3)"},
        {"the C library's private interface", ElfMachine::Arm64, linkage(libc, {"GLIBC_PRIVATE"}), "2.36",
         "needs GLIBC_PRIVATE, which no C library release provides"},
        {"a version of another library", ElfMachine::Arm64, linkage(libc, {"GCC_3.0"}), "2.36",
         "needs GCC_3.0, which no C library release provides"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = test::elfFile(c.machine, "", false, c.linkage);
        EXPECT_EQ(loadProblem(bytes, c.cLibrary), c.problem);
    }
}

// Looks at what the reader collects before any rule is applied to it, which tells a reading error
// from a wrong decision in pluginLoadProblem.
TEST(PluginLoadCheckTest, ReadsWhatTheLoaderReads) {
    const std::string bytes =
        test::elfFile(ElfMachine::Arm32HardFloat, test::hubNoteText("https://a.invalid", std::string(64, 'a'), "1.3.0"),
                      false, linkage({"libc.so.6", "libm.so.6"}, {"GLIBC_2.28"}, ElfEntry::Function, true));
    elf::LoaderNeeds needs;
    std::string error;
    ASSERT_TRUE(elf::readLoaderNeeds(bytes.data(), bytes.size(), needs, error)) << error;
    EXPECT_EQ(needs.libraries, (std::vector<std::string>{"libc.so.6", "libm.so.6"}));
    // GLIBC_2.4 was not asked for: the fixture adds it to the arm32 file. It comes first because
    // the versions keep the file's order.
    EXPECT_EQ(needs.versions, (std::vector<std::string>{"GLIBC_2.4", "GLIBC_2.28"}));
    // The dynamic section holds no symbol count, so it has to be worked out from a hash table,
    // here the GNU one. Position 0 is the empty symbol that ELF reserves, which puts the imported
    // memcpy at 1 and the entry at 2.
    ASSERT_EQ(needs.symbols.size(), 3u);
    EXPECT_EQ(needs.symbols[1].name, "memcpy");
    EXPECT_FALSE(needs.symbols[1].defined);
    EXPECT_EQ(needs.symbols[2].name, "VSTPluginMain");
    EXPECT_TRUE(needs.symbols[2].defined && needs.symbols[2].global && needs.symbols[2].function &&
                needs.symbols[2].visible);

    // A debug file has none of it in the file.
    const std::string debugFile = test::elfFile(ElfMachine::Arm64, "", true);
    // needs and error still hold the result of the successful read, so the text checked next must
    // have been written by this call.
    EXPECT_FALSE(elf::readLoaderNeeds(debugFile.data(), debugFile.size(), needs, error));
    EXPECT_EQ(error, "no dynamic section in the file");
    // A reading error is passed on behind a fixed prefix, so it cannot be mistaken for a library
    // that was read and found unfit.
    EXPECT_EQ(loadProblem(debugFile, "2.36"), "cannot be read as the loader reads it: no dynamic section in the file");
    EXPECT_EQ(loadProblem("hub 1.3.0", "2.36"), "cannot be read as the loader reads it: not an ELF file");
}

// Every cut of the file and every byte of it changed: an answer, never a
// read outside the bytes (the sanitizer builds catch one), and a cut file
// that lost its tables is refused.
TEST(PluginLoadCheckTest, ADamagedFileGivesAnErrorNeverACrash) {
    // The symbol count comes from a different table in each variant, and the 64-bit and 32-bit
    // files have structures of different sizes, so all four combinations take their own way
    // through the reader.
    for (const bool gnuHash : {false, true}) {
        for (const ElfMachine machine : {ElfMachine::Arm64, ElfMachine::Arm32HardFloat}) {
            const std::string whole =
                test::elfFile(machine, "", false, linkage({"libc.so.6"}, {}, ElfEntry::Function, gnuHash));
            // The undamaged file has to load, or the refusals that follow would prove nothing
            // about the damage.
            ASSERT_EQ(loadProblem(whole, "2.28"), "");
            for (std::size_t length = 0; length < whole.size(); ++length) {
                // Each cut copy in a buffer of its own size, so a read past it is seen.
                const std::string cut = whole.substr(0, length);
                // Holds for every length, including the copy that lost only its last byte and the
                // empty one.
                EXPECT_NE(loadProblem(cut, "2.28"), "") << "cut at " << length;
            }
            // Counts refusals from both calls below, so one changed byte can add two. Not every
            // change can be refused, since writing 0x00 over a zero byte changes nothing; the
            // total only has to show that damage is noticed at all.
            std::size_t refused = 0;
            for (std::size_t at = 0; at < whole.size(); ++at) {
                // In an offset, size or count these bytes give very small and very large values,
                // and 0xff in the top byte is also negative where a field is read as signed.
                for (const unsigned char value : {0x00, 0x7f, 0xff}) {
                    std::string changed = whole;
                    changed[at] = static_cast<char>(value);
                    elf::LoaderNeeds needs;
                    std::string error;
                    if (!elf::readLoaderNeeds(changed.data(), changed.size(), needs, error)) {
                        EXPECT_FALSE(error.empty());
                        ++refused;
                    }
                    // Goes further than the reader: a changed letter in a library name still reads
                    // well but no longer names a part of the C library.
                    if (!loadProblem(changed, "2.28").empty()) ++refused;
                }
            }
            EXPECT_GT(refused, 0u);
        }
    }
}

// A sanitizer build's host carries the runtimes its plug-ins need: the hub
// offers a successor what it needs itself, and nothing more.
TEST(PluginLoadCheckTest, WhatTheHostAlsoOffersIsAccepted) {
    // Plays two parts: it is the plug-in to be checked and, through its own needs, the list of
    // what the host offers.
    const std::string runtime = test::elfFile(
        ElfMachine::Arm64, "", false, linkage({"libasan.so.8", "libstdc++.so.6", "libc.so.6"}, {"GLIBCXX_3.4"}));
    elf::LoaderNeeds offered;
    std::string error;
    ASSERT_TRUE(elf::readLoaderNeeds(runtime.data(), runtime.size(), offered, error)) << error;
    // Libraries are judged in the file's order and before versions, so libasan.so.8 is named
    // although libstdc++.so.6 and GLIBCXX_3.4 would be refused as well.
    EXPECT_EQ(loadProblem(runtime, "2.36"), "needs libasan.so.8, which is not part of the C library");
    EXPECT_EQ(loadProblem(runtime, "2.36", &offered), "");
    const std::string more = test::elfFile(ElfMachine::Arm64, "", false,
                                           linkage({"libasan.so.8", "libfoo.so", "libc.so.6"}, {"GLIBCXX_3.4.30"}));
    // libasan.so.8 is covered by the offer and libfoo.so is not. The file's version is not offered
    // either, but the library is reported first.
    EXPECT_EQ(loadProblem(more, "2.36", &offered), "needs libfoo.so, which is not part of the C library");
    const std::string newer =
        test::elfFile(ElfMachine::Arm64, "", false, linkage({"libasan.so.8", "libc.so.6"}, {"GLIBCXX_3.4.30"}));
    // All its libraries are offered, so the version decides: an offer of GLIBCXX_3.4 does not
    // stretch to GLIBCXX_3.4.30.
    EXPECT_EQ(loadProblem(newer, "2.36", &offered), "needs the C++ runtime (GLIBCXX_3.4.30)");
}

// The hub libraries this build makes load where they are meant to: on the C
// library they run on here and, for the MPC's processors, on the oldest one
// the ARM builds keep to. A sanitizer or fuzzing build links the shared
// runtimes on purpose (cmake/PluginLibrary.cmake); the check names them.
TEST(PluginLoadCheckTest, TheHubLibrariesOfThisBuildLoad) {
    for (const char* path : {VESK_HUB_LIBRARY, VESK_HUB_TESTING_LIBRARY}) {
        SCOPED_TRACE(path);
        const std::string bytes = test::readFile(path);
        // Stops here when nothing was read, so a bad path does not show up later as a loading
        // problem.
        ASSERT_FALSE(bytes.empty());
        elf::ElfIdentity identity;
        std::string error;
        ASSERT_TRUE(elf::readElfIdentity(bytes.data(), bytes.size(), identity, error)) << error;
        const std::string processor = elf::processorName(identity);
#ifdef VESK_PLUGIN_SHARED_RUNTIME
        // Asks for the version of the C library the test is running on, not the one whose headers
        // it was compiled with.
        const std::string problem = loadProblem(bytes, gnu_get_libc_version());
        // rfind with position 0 succeeds only at the start of the text. Which runtime is named
        // first depends on the kind of build, so only the words around the name are fixed.
        EXPECT_EQ(problem.rfind("needs lib", 0), 0u) << problem;
        EXPECT_NE(problem.find(", which is not part of the C library"), std::string::npos) << problem;
#else
        EXPECT_EQ(loadProblem(bytes, gnu_get_libc_version()), "");
        if (processor == "arm64" || processor == "arm32") {
            // Stricter than the check above whenever the floor is older than the C library here.
            // With a floor of 2.28 and a 2.36 system, a library that needs GLIBC_2.34 passes the
            // first check and fails this one.
            EXPECT_EQ(loadProblem(bytes, VESK_BUILD_GLIBC_FLOOR), "");
        }
#endif
    }
}

}  // namespace
}  // namespace vesk
