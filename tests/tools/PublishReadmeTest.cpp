// The README's publisher examples, run as written: the commands of its
// sections on publishing a catalogue, moving to a new signing key and
// trying a catalogue on a PC are read from README.md and run in order by the
// shell in a scratch folder, with vesk-publish and vesk-host on PATH, the
// catalogue description and the licence the README shows, and plug-in and hub
// folders fit to publish. What the README leaves to the maker is done here
// in its place: the folders, the next hub's build (its libraries then carry
// both keys), the retire line it says to add, and the HTTPS server on
// loopback, whose port and CA stand for 8443 and ca.pem.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "base/SplitFields.h"
#include "tests/support/CatalogueServer.h"
#include "tests/support/ElfFixture.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"

namespace vesk {
namespace {

using test::contains;

// One command of the README, and what the prose before it asks for.
struct ReadmeCommand {
    std::string section;  // the heading it stands under
    std::string text;     // as written, continuation lines joined
    std::string before;   // the text between the previous command and this one
};

std::string headingOf(const std::string& line) {
    const std::size_t text = line.find_first_not_of('#');
    return text == std::string::npos ? std::string() : line.substr(text + 1);
}

// The commands of the sections from "Publishing a catalogue" up to the next
// section of the same level: the indented lines that run vesk-publish or
// vesk-host (a trailing "\" joins the next line), and, in the numbered steps
// of "Moving to a new signing key", the vesk-publish commands in backquotes.
std::vector<ReadmeCommand> readmeCommands(const std::string& readme, std::string& description) {
    std::vector<ReadmeCommand> commands;
    std::string section, prose, pending;
    bool inside = false, inSteps = false;
    for (const std::string& line : splitLines(readme)) {
        if (line.rfind("## ", 0) == 0) inside = headingOf(line) == "Publishing a catalogue";
        if (!inside) continue;
        if (line.rfind("#", 0) == 0) {
            section = headingOf(line);
            continue;
        }
        if (line.rfind("    ", 0) == 0 && (line.find("vesk-publish") != std::string::npos || !pending.empty() ||
                                           line.rfind("    VESK_TEST_", 0) == 0)) {
            std::string text = line.substr(4);
            const bool continued = !text.empty() && text.back() == '\\';
            if (continued) text.pop_back();
            pending += text;
            if (!continued) {
                commands.push_back({section, pending, prose});
                pending.clear();
                prose.clear();
            }
            continue;
        }
        if (line.rfind("    site ", 0) == 0 ||
            (!description.empty() && line.rfind("    ", 0) == 0 && description.find("plugin ") == std::string::npos)) {
            description += line.substr(4) + "\n";
            continue;
        }
        prose += line + "\n";
        // A numbered step runs on to the next blank line.
        if (std::regex_search(line, std::regex("^[0-9]+\\. "))) inSteps = true;
        if (line.empty()) inSteps = false;
        if (section != "Moving to a new signing key" || !inSteps) continue;
        static const std::regex inline_("`(vesk-publish [^`]+)`");
        for (std::sregex_iterator at(line.begin(), line.end(), inline_), end; at != end; ++at) {
            commands.push_back({section, (*at)[1].str(), prose});
            prose.clear();
        }
    }
    return commands;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

class PublishReadmeTest : public ::testing::Test {
protected:
    test::ProgramResult shell(const std::string& command) {
        const std::string path = std::string("PATH=") + folderOf(VESK_PUBLISH_TOOL) + ":" + folderOf(VESK_HOST_TOOL) +
                                 ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
        return test::runProgram({"bash", "-c", "set -o pipefail; cd '" + scratch.path() + "' && " + command}, "",
                                {path});
    }

    std::string publicKeyOf(const std::string& keyFile) {
        const test::ProgramResult run = shell("vesk-publish pubkey " + keyFile);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return run.out.substr(0, 64);
    }

    // The folders catalogue.txt names, fit to publish: a hub per build whose
    // build note names the site, the keys given and the hub line's version,
    // and Grainfield, one package for both builds.
    void writeSources(const std::string& description, const std::vector<std::string>& keys) {
        std::smatch site, hub;
        ASSERT_TRUE(std::regex_search(description, site, std::regex("site (\\S+)")));
        ASSERT_TRUE(std::regex_search(description, hub, std::regex("hub ([0-9.]+) ")));
        std::string note = test::hubNoteText(site[1].str(), keys[0], hub[1].str());
        for (std::size_t k = 1; k < keys.size(); ++k) note += "key=" + keys[k] + "\n";
        const std::string hubJson = "{\"name\": \"Vesk Hub\", \"version\": \"" + hub[1].str() + "\"}\n";
        ASSERT_TRUE(test::writeFilesUnder(
            scratch.path(),
            {{"hub/arm64/vesk_hub.so", test::elfFile(test::ElfMachine::Arm64, note)},
             {"hub/arm64/plugin.json", hubJson},
             {"hub/arm32/vesk_hub.so", test::elfFile(test::ElfMachine::Arm32HardFloat, note)},
             {"hub/arm32/plugin.json", hubJson},
             {"grainfield/Grainfield.so", test::elfFile(test::ElfMachine::Arm64)},
             {"grainfield/arm32/Grainfield.so", test::elfFile(test::ElfMachine::Arm32HardFloat)},
             {"grainfield/plugin.json", "{\"name\": \"Grainfield\", \"version\": \"1.4.0\"}\n"},
             {"grainfield/Presets/Dusk.fxp", "dusk"},
             {"licence.txt", "Studio Vesk licence\n\nThe plug-ins are licensed to the owner of one MPC.\n"}}));
    }

    test::TempDir scratch{"vesk-readme"};
};

TEST_F(PublishReadmeTest, ThePublisherExamplesRunAsWritten) {
    const std::string readme = test::readFile(std::string(VESK_SOURCE_DIR) + "/README.md");
    std::string description;
    const std::vector<ReadmeCommand> commands = readmeCommands(readme, description);
    ASSERT_TRUE(contains(description, "site https://catalogue.example.invalid\n")) << description;
    ASSERT_TRUE(contains(description, "\nplugin VsGf 1.4.0 ")) << description;
    ASSERT_GE(commands.size(), 12u);

    // The HTTPS server on loopback that the PC section asks for.
    ASSERT_TRUE(test::makeFolders(scratch.file("out")));
    test::CatalogueServer server(scratch.file("out"));
    ASSERT_TRUE(server.isRunning()) << server.startError();

    // What the server answers at /licence, where the hub points.
    auto licencePage = [&] {
        const test::ProgramResult fetched = test::runProgram(
            {"python3", "-c",
             "import ssl, sys, urllib.request\n"
             "context = ssl.create_default_context(cafile=sys.argv[2])\n"
             "sys.stdout.write(urllib.request.urlopen(sys.argv[1], context=context).read().decode())\n",
             server.url("/licence"), test::CatalogueServer::caBundlePath()});
        EXPECT_EQ(fetched.exitCode, 0) << fetched.err;
        return fetched.out;
    };
    // A folder without its own licence page gets the test licence.
    EXPECT_TRUE(contains(licencePage(), "Studio Vesk test licence")) << licencePage();

    bool sourcesWritten = false, rotated = false, onThePc = false;
    std::size_t ran = 0, hostRuns = 0;
    for (const ReadmeCommand& command : commands) {
        SCOPED_TRACE(command.section + ": " + command.text);
        std::string text = command.text;
        if (!sourcesWritten && contains(text, "vesk-publish catalogue ")) {
            ASSERT_TRUE(test::writeFile(scratch.file("catalogue.txt"), description));
            writeSources(description, {publicKeyOf("maker.key")});
            sourcesWritten = true;
        }
        if (command.section == "Moving to a new signing key" && !rotated && contains(text, "new.key maker.key")) {
            // Step 2: the next hub, built with both keys.
            writeSources(description, {publicKeyOf("maker.key"), publicKeyOf("new.key")});
            rotated = true;
        }
        if (contains(command.before, "add `retire <old hex>` to `catalogue.txt`")) {
            ASSERT_TRUE(test::writeFile(scratch.file("catalogue.txt"),
                                        description + "retire " + publicKeyOf("maker.key") + "\n"));
        }
        if (command.section == "Trying a catalogue on a PC" && !onThePc) {
            // The loopback origin, in the description and the hub's build note.
            const std::string local =
                replaced(description, "https://catalogue.example.invalid", "https://localhost:8443");
            ASSERT_TRUE(
                test::writeFile(scratch.file("catalogue.txt"), replaced(local, "8443", std::to_string(server.port()))));
            onThePc = true;
        }
        if (rotated) {
            text = replaced(text, "<old hex>", publicKeyOf("maker.key"));
            text = replaced(text, "<new hex>", publicKeyOf("new.key"));
        }
        text = replaced(text, "localhost:8443", "localhost:" + std::to_string(server.port()));
        text = replaced(text, "VESK_TEST_CA_BUNDLE=ca.pem",
                        "VESK_TEST_CA_BUNDLE=" + test::CatalogueServer::caBundlePath());
        text = replaced(text, "build/native/hub/vesk_hub_testing.so", VESK_HUB_TESTING_LIBRARY);
        ASSERT_EQ(text.find('<'), std::string::npos) << "a placeholder the test does not fill: " << text;

        const test::ProgramResult run = shell(text);
        EXPECT_EQ(run.exitCode, 0) << text << "\n" << run.out << run.err;
        ++ran;
        if (contains(text, "vesk-host")) {
            ++hostRuns;
            // The scratch drive stays for a look; the test's goes with it.
            std::smatch drive;
            if (std::regex_search(run.out, drive, std::regex("scratch drive: (/tmp/vesk-host-drive-[^/\\s]+)/D")))
                test::removeTree(drive[1].str());
            EXPECT_FALSE(drive.empty()) << run.out;
            // The hub checked the catalogue from the loopback server and took it.
            EXPECT_TRUE(contains(run.out, "Catalogue checked and verified")) << run.out << run.err;
            EXPECT_TRUE(contains(run.out, "Not installed")) << run.out;
            EXPECT_TRUE(contains(run.out, "1 to install")) << run.out;
        }
        if (contains(text, "vesk-publish verify")) {
            EXPECT_TRUE(contains(run.out, "verified catalogue")) << run.out;
        }
    }
    EXPECT_TRUE(rotated);
    EXPECT_TRUE(onThePc);
    EXPECT_EQ(hostRuns, 1u);
    EXPECT_GE(ran, 12u);
    EXPECT_GE(server.requestCount("/api/hub/manifest"), 1u);
    // The catalogue's own licence page is where the hub points.
    EXPECT_TRUE(contains(licencePage(), "The plug-ins are licensed to the owner of one MPC.")) << licencePage();
}

}  // namespace
}  // namespace vesk
