#pragma once
// Plug-ins published as the maker publishes them: vesk-publish catalogue
// packs the folders and writes each package's index; its packages and
// indexes are copied into the test server's tree, and its plugin and index
// lines handed back for the test to sign (HubTest::publishManifest).
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ElfFixture.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TreeSnapshot.h"

namespace vesk::test {

struct ToolOffer {
    std::string id;
    std::string version;
    std::string folder;
    TreeSnapshot files;
};

// chunkAbove: packages larger than this are cut into chunks (0: the tool's default).
// workFolder: a folder of the test's own, off the catalogue.
inline ::testing::AssertionResult publishWithTool(const std::vector<ToolOffer>& offers, std::uint64_t chunkAbove,
                                                  const std::string& origin, const std::string& workFolder,
                                                  const std::string& catalogueRoot,
                                                  std::vector<std::vector<std::string>>& lines) {
    static int runs = 0;
    const std::string run = workFolder + "/tool-" + std::to_string(++runs);
    std::string description = "site " + origin + "\ndate 2026-12-01\n";
    if (chunkAbove > 0) description += "chunk-above " + std::to_string(chunkAbove) + "\n";
    for (std::size_t i = 0; i < offers.size(); ++i) {
        const std::string source = run + "/src" + std::to_string(i);
        if (!writeTree(source, offers[i].files)) return ::testing::AssertionFailure() << "cannot write " << source;
        description +=
            "plugin " + offers[i].id + " " + offers[i].version + " \"" + offers[i].folder + "\" " + source + "\n";
    }
    if (!writeFile(run + "/catalogue.txt", description)) return ::testing::AssertionFailure() << "no description";
    const auto tool = [](std::vector<std::string> args) {
        std::vector<std::string> argv = targetProgramPrefix();
        argv.push_back(VESK_PUBLISH_TOOL);
        argv.insert(argv.end(), args.begin(), args.end());
        return runProgram(argv);
    };
    const ProgramResult key = tool({"keygen", run + "/maker.key"});
    if (key.exitCode != 0) return ::testing::AssertionFailure() << "keygen: " << key.err << key.error;
    const ProgramResult built =
        tool({"catalogue", "--force", "--allow-no-licence", run + "/catalogue.txt", run + "/maker.key", run + "/out"});
    if (built.exitCode != 0) return ::testing::AssertionFailure() << "catalogue: " << built.err << built.error;
    if (!makeFolders(catalogueRoot + "/packages")) return ::testing::AssertionFailure() << "no packages folder";
    const ProgramResult copied = runProgram({"cp", "-a", run + "/out/packages/.", catalogueRoot + "/packages/"});
    if (copied.exitCode != 0) return ::testing::AssertionFailure() << "cp: " << copied.err;
    std::istringstream manifest(readFile(run + "/out/api/hub/manifest"));
    lines.clear();
    for (std::string line; std::getline(manifest, line);) {
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
        if (!fields.empty() && (fields[0] == "plugin" || fields[0] == "index")) lines.push_back(fields);
    }
    return ::testing::AssertionSuccess();
}

// Makes a plug-in tree one the release gate takes: its library (whose bytes
// must be at least an ELF header long) begins as an ARM64 shared library,
// its length kept, and "arm32/<library>" serves the 32-bit build.
inline void makeLoadable(TreeSnapshot& tree, const std::string& library) {
    const std::string arm64 = elfFile(ElfMachine::Arm64);
    std::string& bytes = tree[library];
    if (bytes.size() >= arm64.size()) bytes.replace(0, arm64.size(), arm64);
    tree["arm32/"] = "";
    tree["arm32/" + library] = elfFile(ElfMachine::Arm32HardFloat);
}

}  // namespace vesk::test
