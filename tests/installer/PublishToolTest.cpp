// vesk-publish pack and split, run as the maker runs them; their packages must
// unpack through the hub's own installer.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "installer/InstallPackage.h"
#include "installer/PackageFormat.h"
#include "installer/PackageWriter.h"
#include "tests/installer/InstallerTestSupport.h"
#include "tests/support/RunProgram.h"

namespace vesk {
namespace {

using namespace vesk::test;
using Bytes = std::vector<std::uint8_t>;
using Tree = std::map<std::string, std::string>;

// 16 * 1024 * 1024. The tests keep their own number, so they fail if the tool starts cutting at
// another size.
constexpr std::uint64_t kChunk = 16777216;

// What one run of the tool left behind. The status starts at -1, which no test expects, so a tool
// that never started or was killed fails every status check.
struct ToolRun {
    int status = -1;  // exit status, -1 when the tool did not exit normally
    std::string out;
    std::string err;
};

// Runs the publisher as a separate process and waits for its outcome. If an emulator is
// configured, it becomes the program to start and the tool's path its first argument, with the
// test's arguments behind it.
ToolRun runTool(const std::vector<std::string>& args) {
    std::vector<std::string> command;
    const std::string emulator = VESK_EMULATOR;
    if (!emulator.empty()) command.push_back(emulator);
    command.push_back(VESK_PUBLISH_TOOL);
    command.insert(command.end(), args.begin(), args.end());
    const ProgramResult result = runProgram(command);
    ToolRun run;
    // The status stays at -1 and err says why, so the tests that print err on failure show the
    // reason.
    if (!result.started) {
        run.err = "could not start " + command[0] + ": " + result.error;
        return run;
    }
    // runProgram reports a killed tool as 128 + the signal; the tool itself exits with 0 to 2.
    run.status = result.exitCode < 128 ? result.exitCode : -1;
    run.out = result.out;
    run.err = result.err;
    return run;
}

// Bytes without visible order that are the same for the same seed on every machine, since 32-bit
// unsigned arithmetic wraps in a defined way. Only the top byte of each state is used, because the
// low bits of such a generator repeat after a few steps. Seed 1 gives the state 1015568748, whose
// top byte is 60.
std::string noise(std::size_t length, std::uint32_t seed) {
    std::string bytes(length, '\0');
    for (char& byte : bytes) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<char>(seed >> 24);
    }
    return bytes;
}

// Takes the length from the string and not from a terminator, so zero bytes inside a package
// survive.
Bytes readBytes(const std::string& path) {
    const std::string text = readFile(path);
    return Bytes(text.begin(), text.end());
}

// Follows one folder all the way: packed by the tool, parsed, then installed once from memory and
// once from the file. Both installs must give back the same tree.
TEST(PackCommandTest, PacksRegularFilesInByteOrderForTheInstaller) {
    TempDir scratch;
    const std::string folder = scratch / "Fernwell";
    // Makes Presets and Bank A on the way. Empty stays without files, which a package of files
    // alone cannot express.
    ASSERT_TRUE(makeFolders(folder + "/Presets/Bank A/Empty"));
    ASSERT_TRUE(makeFolders(folder + "/Presets/Bank B"));
    // Names picked for sorting and contents for copying: a space, a hyphen next to a folder of the
    // same stem, bytes outside ASCII, an empty file and one with a zero byte inside. That last one
    // needs its length given, because a plain literal would end at the zero.
    const std::map<std::string, std::string> files{
        {"Fernwell.so", noise(300000, 1)},
        {"Presets/Bank A/a.fxp", "a"},
        {"Presets/Bank B/b.fxp", std::string("b\0b", 3)},
        {"Presets/a b.fxp", ""},
        {"Presets-notes.txt", "notes"},
        {"Z.txt", "Z"},
        {"caf\xc3\xa9.txt", "accent"},
    };
    for (const auto& file : files) ASSERT_TRUE(writeFile(folder + "/" + file.first, file.second));

    const ToolRun run = runTool({"pack", folder, scratch / "fernwell.vpk"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Bytes package = readBytes(scratch / "fernwell.vpk");
    const std::string fingerprint = packageFingerprint(package);
    // The whole output must match, with size and fingerprint worked out again from the file on
    // disk, so a stray line on standard output fails here.
    EXPECT_EQ(run.out, "size " + std::to_string(package.size()) + "\nfingerprint " + fingerprint + "\n");
    // Leaving out an empty folder is only a warning: it goes to the error output while the run
    // still ends with 0.
    EXPECT_NE(run.err.find("empty folder Presets/Bank A/Empty is not carried"), std::string::npos) << run.err;

    std::vector<PackageEntry> entries;
    InstallFailure failure;
    ASSERT_TRUE(parsePackage(package.data(), package.size(), entries, failure)) << failure;
    std::vector<std::string> order;
    for (const PackageEntry& entry : entries) order.push_back(entry.path);
    // Byte order: "-" (0x2d) before "/" (0x2f), upper case before lower, 0xc3 last.
    EXPECT_EQ(order, (std::vector<std::string>{"Fernwell.so", "Presets-notes.txt", "Presets/Bank A/a.fxp",
                                               "Presets/Bank B/b.fxp", "Presets/a b.fxp", "Z.txt", "caf\xc3\xa9.txt"}));

    Tree expected;
    for (const auto& file : files) expected[file.first] = summarize(file.second);
    // The package lists files only, so these folders must come from the paths of the files in
    // them. Bank A/Empty is missing here on purpose.
    expected["Presets"] = expected["Presets/Bank A"] = expected["Presets/Bank B"] = "<folder>";
    // The hub installs only into a plug-ins folder that is there.
    const std::string plugins = scratch / "plugins";
    ASSERT_TRUE(makeFolders(plugins));
    ASSERT_TRUE(installPackageData(package.data(), package.size(), fingerprint, plugins, kFolder, failure)) << failure;
    EXPECT_EQ(readTree(plugins + "/" + kFolder), expected);
    // Cleared away so that the tree compared next can only have come from the second install.
    removeTree(plugins + "/" + kFolder);
    // This way of installing takes the expected size but no fingerprint.
    ASSERT_TRUE(installPackageFile(scratch / "fernwell.vpk", package.size(), plugins, kFolder, failure)) << failure;
    EXPECT_EQ(readTree(plugins + "/" + kFolder), expected);
}

// The ASSERT in this loop ends only this helper and not the test that called it, though it still
// marks that test as failed. Such a check needs a function that returns nothing.
void makeFiles(const std::string& folder, int count) {
    for (int i = 0; i < count; ++i) ASSERT_TRUE(writeFile(folder + "/f" + std::to_string(i), ""));
}

// Each case arranges a folder the hub could not carry, or one just inside the limits. A refused
// folder must leave no package behind, and an accepted one must really install.
TEST(PackCommandTest, RefusesWhatTheHubCannotCarry) {
    const struct {
        const char* name;
        // Gets a folder that already exists and is empty, and may fill it, remove it or put
        // something else in its place.
        void (*prepare)(const std::string& folder);
        std::string message;  // empty: packed
    } cases[] = {
        {"missing folder", [](const std::string& folder) { removeTree(folder); }, "is not a folder"},
        {"a file, not a folder",
         [](const std::string& folder) {
             // The loop has already made the folder, so it must go before a file can take its
             // name.
             removeTree(folder);
             writeFile(folder, "x");
         },
         "is not a folder"},
        {"only an empty folder", [](const std::string& folder) { EXPECT_TRUE(makeFolders(folder + "/Presets")); },
         "holds no files"},
        {"link to a file",
         [](const std::string& folder) {
             // The link's target is a regular file in the same folder, so it would resolve. It is
             // refused for being a link, not for being broken.
             writeFile(folder + "/lib.so", "x");
             ::symlink("lib.so", (folder + "/alias.so").c_str());
         },
         "alias.so is a symbolic link"},
        {"link to a folder",
         [](const std::string& folder) {
             EXPECT_TRUE(makeFolders(folder + "/Presets"));
             // An ordinary file beside the link, so the folder is not refused for holding no
             // files.
             writeFile(folder + "/Presets/p.fxp", "x");
             ::symlink("/tmp", (folder + "/Presets/Shared").c_str());
         },
         "Presets/Shared is a symbolic link"},
        {"pipe",
         [](const std::string& folder) {
             writeFile(folder + "/lib.so", "x");
             ::mkfifo((folder + "/pipe").c_str(), 0600);
         },
         "pipe is not a regular file"},
        {"backslash in a name", [](const std::string& folder) { writeFile(folder + "/Bank\\A.fxp", "x"); },
         "Bank\\A.fxp"},
        {"401-byte path",
         [](const std::string& folder) {
             // Three names of 100 bytes and two slashes make 302, one more slash makes 303, and
             // the last name's 98 bring the path to 401. It is split up because common file
             // systems take no single name above 255 bytes.
             const std::string deep = std::string(100, 'd') + "/" + std::string(100, 'e') + "/" + std::string(100, 'f');
             EXPECT_TRUE(makeFolders(folder + "/" + deep));
             writeFile(folder + "/" + deep + "/" + std::string(98, 'g'), "x");
         },
         "the name is longer than 400 bytes"},
        {"400-byte path",
         [](const std::string& folder) {
             const std::string deep = std::string(100, 'd') + "/" + std::string(100, 'e') + "/" + std::string(100, 'f');
             EXPECT_TRUE(makeFolders(folder + "/" + deep));
             // 303 bytes of folders and slashes plus 97 make 400, the longest path that is still
             // carried.
             writeFile(folder + "/" + deep + "/" + std::string(97, 'g'), "x");
         },
         ""},
        {"5000 files", [](const std::string& folder) { makeFiles(folder, 5000); }, ""},
        {"5001 files", [](const std::string& folder) { makeFiles(folder, 5001); }, "holds 5001 files"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir scratch;
        const std::string folder = scratch / "Fernwell";
        ASSERT_TRUE(makeFolders(folder));
        c.prepare(folder);
        const std::string packagePath = scratch / "out.vpk";
        const ToolRun run = runTool({"pack", folder, packagePath});
        // An exit status of 0 is not enough for the accepted cases: at 400 bytes and at 5000 files
        // the installer's limits have to agree with the packer's.
        if (c.message.empty()) {
            ASSERT_EQ(run.status, 0) << run.err;
            InstallFailure failure;
            ASSERT_TRUE(makeFolders(scratch / "plugins"));
            EXPECT_TRUE(
                installPackageFile(packagePath, readBytes(packagePath).size(), scratch / "plugins", kFolder, failure))
                << failure;
        } else {
            EXPECT_EQ(run.status, 1);
            // The message must start with the tool and the command, and then name the cause
            // anywhere after that.
            EXPECT_EQ(run.err.rfind("vesk-publish pack: ", 0), 0u) << run.err;
            EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
            EXPECT_EQ(run.out, "");
            // A refused folder must not leave a half-written package that could be taken for a
            // finished one.
            EXPECT_FALSE(exists(packagePath));
        }
    }
}

TEST(PackCommandTest, ReportsUsageAndUnwritableOutput) {
    TempDir scratch;
    ASSERT_TRUE(makeFolders(scratch / "Fernwell"));
    ASSERT_TRUE(writeFile(scratch / "Fernwell/lib.so", "x"));
    // A missing argument ends with 2, while a well-formed command that fails ends with 1.
    EXPECT_EQ(runTool({"pack", scratch / "Fernwell"}).status, 2);
    // The folder "absent" does not exist and pack does not create it. split differs here: it makes
    // the missing folders of its output path.
    const ToolRun run = runTool({"pack", scratch / "Fernwell", scratch / "absent/out.vpk"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot create " + (scratch / "absent/out.vpk")), std::string::npos) << run.err;
}

// Gives the sizes by chunk number and not in listing order, so the result can be compared directly
// with the expected list.
std::vector<std::uint64_t> chunkSizes(const std::string& folder) {
    std::vector<std::string> names;
    (void)listFolder(folder, names);
    // One slot for each file found, each holding a value no chunk can have. With files 0 and 2
    // there are two slots: 2 is out of range and is skipped, slot 1 keeps the marker, and the
    // comparison fails. A gap in the numbering is therefore seen.
    std::vector<std::uint64_t> sizes(names.size(), ~std::uint64_t{0});
    for (const std::string& name : names) {
        // Throws when a name does not begin with a number, which fails the test: a chunk folder
        // should hold nothing else.
        const std::size_t index = std::stoul(name);
        struct stat info;
        if (index < sizes.size() && ::stat((folder + "/" + name).c_str(), &info) == 0)
            sizes[index] = static_cast<std::uint64_t>(info.st_size);
    }
    return sizes;
}

TEST(SplitCommandTest, CutsIntoNumbered16MiBChunks) {
    // A size that is an exact multiple must not leave an empty chunk at the end, and one byte more
    // must start a new one. No size may be below 4, because the header's four bytes are taken off
    // before the rest is filled with noise.
    const struct {
        std::uint64_t size;
        std::vector<std::uint64_t> chunks;
    } cases[] = {
        {4, {4}},
        {kChunk, {kChunk}},
        {kChunk + 1, {kChunk, 1}},
        {2 * kChunk + 5, {kChunk, kChunk, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        TempDir scratch;
        // A package's header, then anything: split cuts bytes, it does not read entries.
        const std::string input =
            "VPK1" + noise(static_cast<std::size_t>(c.size) - 4, static_cast<std::uint32_t>(c.size));
        ASSERT_TRUE(writeFile(scratch / "in.vpk", input));
        const ToolRun run = runTool({"split", scratch / "in.vpk", scratch / "chunks"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "chunks " + std::to_string(c.chunks.size()) + "\n");
        EXPECT_EQ(chunkSizes(scratch / "chunks"), c.chunks);
        std::string joined;
        // Joined by counting and not by listing, since names sorted as text would put 10 before 2.
        for (std::size_t i = 0; i < c.chunks.size(); ++i) joined += readFile(scratch / ("chunks/" + std::to_string(i)));
        // Compared as a plain truth value, because EXPECT_EQ would print both strings on failure,
        // up to 32 MiB each.
        EXPECT_TRUE(joined == input);
    }
}

TEST(SplitCommandTest, ChunksOfAPackedFolderJoinIntoAnInstallablePackage) {
    TempDir scratch;
    ASSERT_TRUE(makeFolders(scratch / "Fernwell/Samples"));
    // Just over one chunk by itself, so the package is cut in two and the cut falls inside this
    // file's data.
    ASSERT_TRUE(writeFile(scratch / "Fernwell/Samples/pad.wav", noise(kChunk + 4096, 7)));
    ASSERT_TRUE(writeFile(scratch / "Fernwell/Fernwell.so", "library"));
    const ToolRun pack = runTool({"pack", scratch / "Fernwell", scratch / "fernwell.vpk"});
    ASSERT_EQ(pack.status, 0) << pack.err;
    const ToolRun split = runTool({"split", scratch / "fernwell.vpk", scratch / "served/fernwell"});
    ASSERT_EQ(split.status, 0) << split.err;
    EXPECT_EQ(split.out, "chunks 2\n");

    // What the hub does with the chunks: append them to one file, hash it, unpack it.
    std::string joined = readFile(scratch / "served/fernwell/0") + readFile(scratch / "served/fernwell/1");
    ASSERT_TRUE(writeFile(scratch / "fernwell.dl", joined));
    const Bytes bytes(joined.begin(), joined.end());
    // Ties the two commands together: the size and fingerprint that pack printed must hold for the
    // joined chunks, byte for byte.
    EXPECT_EQ(pack.out, "size " + std::to_string(bytes.size()) + "\nfingerprint " + packageFingerprint(bytes) + "\n");
    InstallFailure failure;
    ASSERT_TRUE(makeFolders(scratch / "plugins"));
    ASSERT_TRUE(installPackageFile(scratch / "fernwell.dl", bytes.size(), scratch / "plugins", kFolder, failure))
        << failure;
    // Compares with the source folder itself, which works because it has no empty folder; one
    // would be missing after the install.
    EXPECT_EQ(readTree(scratch / ("plugins/" + kFolder)), readTree(scratch / "Fernwell"));
}

TEST(SplitCommandTest, ReportsUnreadableInputAndOccupiedOutput) {
    TempDir scratch;
    // The four bytes are enough for split, as the smallest case above shows, so where this file is
    // the input the output path is what gets refused.
    ASSERT_TRUE(writeFile(scratch / "in.vpk", "VPK1"));
    ASSERT_TRUE(makeFolders(scratch / "used"));
    // A chunk left from an earlier split. Mixed with new ones, it could be taken for part of the
    // package.
    ASSERT_TRUE(writeFile(scratch / "used/7", "old chunk"));
    ASSERT_TRUE(writeFile(scratch / "a file", ""));
    const struct {
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {{"split", scratch / "absent.vpk", scratch / "out"}, 1, "cannot read " + (scratch / "absent.vpk")},
        {{"split", scratch.path(), scratch / "out"}, 1, "cannot read " + scratch.path() + ": it is a folder"},
        {{"split", scratch / "a file", scratch / "out"}, 1, "not a package: shorter than the VPK1 header"},
        {{"split", scratch / "in.vpk", scratch / "used"}, 1, "already exists and is not an empty folder; give --force"},
        {{"split", scratch / "in.vpk", scratch / "a file"}, 1, "exists and is not a folder"},
        {{"split", scratch / "in.vpk"}, 2, "usage: vesk-publish split"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const ToolRun run = runTool(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    // Refusing the folder must also leave what was in it untouched.
    EXPECT_EQ(readTree(scratch / "used"), (Tree{{"7", "old chunk"}}));
    // The three bad inputs all named this output, so the input is checked before any folder is
    // made.
    EXPECT_FALSE(exists(scratch / "out"));
}

// The publisher reads packages as the installer does: what one refuses, the
// other refuses for the same reason, whether read from memory or a file.
TEST(ListCommandTest, RefusesAPackageForTheReasonTheInstallerGives) {
    TempDir scratch;
    const struct {
        const char* name;
        // After the magic come the entry count in four bytes, lowest first, and then each entry,
        // starting with its path length in two bytes. The last case announces one entry with a
        // path of 2 bytes and ends after the first of them.
        Bytes package;
        InstallFault installerFault;
        // The tool counts entries from 1, so a fault in the second of two reads "entry 2 of 2".
        // The path follows only where there is one to show.
        std::string listError;
    } cases[] = {
        {"empty path", buildPackage({{"ok", "1"}, {"", "2"}}), InstallFault::unsafePath,
         "unsafe path in package at entry 2 of 2"},
        {"parent segment", buildPackage({{"../up", "1"}}), InstallFault::unsafePath,
         "unsafe path in package at entry 1 of 1: ../up"},
        {"no magic", Bytes{'V', 'P', 'K', '2', 1, 0, 0, 0}, InstallFault::notPackage, "not a package: no VPK1 header"},
        {"no entries", Bytes{'V', 'P', 'K', '1', 0, 0, 0, 0}, InstallFault::badEntryCount, "bad package: 0 entries"},
        {"cut in a header", Bytes{'V', 'P', 'K', '1', 1, 0, 0, 0, 2, 0, 'a'}, InstallFault::truncated,
         "truncated package at entry 1 of 1"},
    };
    ASSERT_TRUE(makeFolders(scratch / "plugins"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = scratch / "case.vpk";
        ASSERT_TRUE(writeFile(path, c.package));
        InstallFailure fromMemory, fromFile;
        // The fingerprint is taken from the damaged package itself, so it matches and the refusal
        // has to come from reading the contents.
        EXPECT_FALSE(installPackageData(c.package.data(), c.package.size(), packageFingerprint(c.package),
                                        scratch / "plugins", kFolder, fromMemory));
        EXPECT_FALSE(installPackageFile(path, c.package.size(), scratch / "plugins", kFolder, fromFile));
        EXPECT_EQ(fromMemory.kind, c.installerFault);
        EXPECT_EQ(fromFile.kind, c.installerFault);
        const ToolRun run = runTool({"list", path});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.listError), std::string::npos) << run.err;
    }
    // After all the refused installs the plug-ins folder is still empty, with no partly unpacked
    // folder left in it.
    EXPECT_EQ(readTree(scratch / "plugins"), Tree{});
}

}  // namespace
}  // namespace vesk
