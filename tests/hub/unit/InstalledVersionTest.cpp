/*
 * Checks how the version of an installed plug-in is read from the drive, and which folder a
 * plug-in is expected in. The version tests write plugin.json files under a temporary root and
 * read them back through readInstalledVersion, which answers with an empty string when the file is
 * absent, too long, not regular or holds no usable version. The folder name test needs no drive:
 * it changes one manifest step by step and asks pluginFolderName again after each change.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "hub/InstalledPlugins.h"
#include "tests/support/EndsWithin.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"

namespace vesk {
namespace {

class InstalledVersionTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(root.empty()); }

    void writePluginJson(const std::string& folder, const std::string& content) {
        ASSERT_TRUE(test::makeFolders(root + "/" + folder));
        ASSERT_TRUE(test::writeFile(root + "/" + folder + "/plugin.json", content));
    }
    // Must stay declared before root, which is initialised from scratch.path(): members are built
    // in order of declaration.
    test::TempDir scratch{"vesk-installed"};
    std::string root = scratch.path();
};

TEST_F(InstalledVersionTest, ReadsTheVersionMember) {
    struct Case {
        const char* what;
        std::string json;
        std::string version;
    };
    // These expectations describe a text search, not a JSON parser: after the key and its colon
    // the next quoted string is taken, so a value of 3 is skipped and "build" comes back.
    const Case cases[] = {
        {"plain", R"({"name": "x", "version": "1.4.0"})", "1.4.0"},
        {"blanks around the colon", "{\"version\"   :   \"2.0\"}", "2.0"},
        {"no colon after the key", R"({"version" "1.0"})", ""},
        {"numeric value takes the next member name", R"({"version": 3, "build": "7"})", "build"},
        {"key with a trailing s does not match", R"({"versions": "9.9"})", ""},
        {"kept byte for byte, no unescaping", R"({"version": " 1.0\t"})", " 1.0\\t"},
        {"missing closing quote", R"({"version": "1.0)", ""},
    };
    for (const Case& c : cases) {
        writePluginJson("p", c.json);
        EXPECT_EQ(readInstalledVersion(root, "p"), c.version) << c.what;
    }
    EXPECT_EQ(readInstalledVersion(root, "absent"), "");
}

TEST_F(InstalledVersionTest, SizeLimitIs65536Bytes) {
    const std::string head = R"({"version": "1.2.3"})";
    // head is 20 bytes, so 65516 blanks make exactly 65536 and one more goes over. The version
    // stands at the very start, so the empty answer for "over" shows that a long file is refused
    // whole, not read up to the limit.
    writePluginJson("exact", head + std::string(65536 - head.size(), ' '));
    writePluginJson("over", head + std::string(65537 - head.size(), ' '));
    EXPECT_EQ(readInstalledVersion(root, "exact"), "1.2.3");
    EXPECT_EQ(readInstalledVersion(root, "over"), "");
}

// Only a regular plugin.json names a version: a link (even to a good one), a
// FIFO (never waited on) or a folder under that name reads as not installed.
TEST_F(InstalledVersionTest, OnlyARegularPluginJsonNamesAVersion) {
    writePluginJson("good", R"({"version": "1.2.3"})");
    const std::string good = root + "/good/plugin.json";
    for (const char* folder : {"link", "dangling", "fifo", "folder"})
        ASSERT_TRUE(test::makeFolders(root + "/" + folder));
    ASSERT_EQ(::symlink(good.c_str(), (root + "/link/plugin.json").c_str()), 0);
    ASSERT_EQ(::symlink((root + "/none").c_str(), (root + "/dangling/plugin.json").c_str()), 0);
    ASSERT_EQ(::mkfifo((root + "/fifo/plugin.json").c_str(), 0644), 0);
    ASSERT_TRUE(test::makeFolders(root + "/folder/plugin.json"));
    EXPECT_EQ(readInstalledVersion(root, "good"), "1.2.3");
    for (const char* folder : {"link", "dangling", "fifo", "folder"}) {
        // A start value the reader would not return, so an empty result must come from the read
        // itself.
        std::string version = "unread";
        EXPECT_TRUE(test::endsWithin(std::chrono::seconds(10), {root + "/" + folder + "/plugin.json"},
                                     [&] { version = readInstalledVersion(root, folder); }))
            << folder << ": the read waited";
        EXPECT_EQ(version, "") << folder;
    }
}

TEST(PluginFolderName, ManifestFolderOrDefault) {
    const KnownPlugin row{"Ab12", "Test Synth"};
    Manifest manifest;
    EXPECT_EQ(pluginFolderName(row, manifest), "Studio Vesk - VST - Test Synth");

    ManifestEntry expansion;
    expansion.kind = "expansion";
    expansion.id = "Ab12";
    expansion.folder = "Studio Vesk - VST - Elsewhere";
    manifest.entries.push_back(expansion);
    EXPECT_EQ(pluginFolderName(row, manifest), "Studio Vesk - VST - Test Synth");

    ManifestEntry dash = expansion;
    dash.kind = "plugin";
    dash.folder = "-";
    manifest.entries.push_back(dash);
    EXPECT_EQ(pluginFolderName(row, manifest), "Studio Vesk - VST - Test Synth");

    // Takes out the "-" entry but keeps the expansion in front, so the lookup has to pass an entry
    // with the same id to reach the plug-in's folder.
    manifest.entries.erase(manifest.entries.begin() + 1);
    ManifestEntry named = dash;
    named.folder = "Any Folder";
    manifest.entries.push_back(named);
    EXPECT_EQ(pluginFolderName(row, manifest), "Any Folder");
}

}  // namespace
}  // namespace vesk
