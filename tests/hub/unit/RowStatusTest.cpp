// One known plug-in's row, from its catalogue entry, the installed version
// and whether a catalogue is held: the state parameter, the status text and
// whether an install would bring it anything.
#include <gtest/gtest.h>

#include "hub/RowStatus.h"

namespace vesk {
namespace {

// The defaults make an entry that can be installed: a URL and a fingerprint of 128 digits. Each
// test then spoils one value, so a changed result can be traced to it.
ManifestEntry entryOf(const std::string& version, const std::string& url = "/pkg/a",
                      std::size_t fingerprintDigits = 128) {
    ManifestEntry entry;
    entry.kind = "plugin";
    entry.id = "Fw01";
    entry.version = version;
    entry.folder = "Studio Vesk - VST - Fernwell";
    // Both packages get the same values, so the results do not depend on which of the two is
    // looked at.
    for (PackageInfo* package : {&entry.packageArm64, &entry.packageArm32}) {
        package->url = url;
        package->fingerprint = std::string(fingerprintDigits, 'a');
        package->size = 1000;
    }
    return entry;
}

TEST(RowStatus, EachCombinationOfEntryInstalledAndHeldCatalogue) {
    const ManifestEntry newer = entryOf("2.0");
    const ManifestEntry same = entryOf("1.0");
    const ManifestEntry older = entryOf("0.9");
    const ManifestEntry comingSoon = entryOf("-");
    const ManifestEntry noUrl = entryOf("2.0", "-");
    const ManifestEntry emptyUrl = entryOf("2.0", "");
    // One digit short of a whole fingerprint, with the URL and the version left good.
    const ManifestEntry shortFingerprint = entryOf("2.0", "/pkg/a", 127);
    struct Case {
        const char* what;
        // Null stands for a plug-in the catalogue does not list.
        const ManifestEntry* entry;
        // Empty means not installed.
        const char* installed;
        bool held;
        PluginState state;
        const char* text;
        bool needsAction;
    };
    // The text and needsAction are separate answers. A dash as version and a dash as URL both read
    // "Coming soon" when nothing is installed, yet only the first needs action: its packages still
    // have a URL and a whole fingerprint. With 1.0 installed, an entry for 2.0 whose URL or
    // fingerprint is unusable stays "Installed 1.0" and is not shown as an update.
    const Case cases[] = {
        {"no catalogue, not installed", nullptr, "", false, kStateToInstall, "Not installed", false},
        {"no catalogue, installed", nullptr, "1.0", false, kStateInstalled, "Installed 1.0", false},
        // A catalogue's entry counts only once the catalogue is held.
        {"entry not held", &newer, "1.0", false, kStateInstalled, "Installed 1.0", false},
        {"not in the catalogue, not installed", nullptr, "", true, kStateToInstall, "Coming soon", false},
        {"not in the catalogue, installed", nullptr, "1.0", true, kStateInstalled, "Installed 1.0", false},
        {"offered, not installed", &newer, "", true, kStateToInstall, "Not installed", true},
        {"newer offered", &newer, "1.0", true, kStateUpdate, "Update 1.0 > 2.0", true},
        {"same offered", &same, "1.0", true, kStateInstalled, "Installed 1.0", false},
        {"older offered", &older, "1.0", true, kStateInstalled, "Installed 1.0", false},
        {"dotted versions compare by number", &newer, "1.10", true, kStateUpdate, "Update 1.10 > 2.0", true},
        {"version dash, not installed", &comingSoon, "", true, kStateToInstall, "Coming soon", true},
        {"version dash, installed", &comingSoon, "1.0", true, kStateInstalled, "Installed 1.0", false},
        {"URL dash", &noUrl, "", true, kStateToInstall, "Coming soon", false},
        {"URL dash, installed", &noUrl, "1.0", true, kStateInstalled, "Installed 1.0", false},
        {"no URL", &emptyUrl, "", true, kStateToInstall, "Coming soon", false},
        {"short fingerprint", &shortFingerprint, "1.0", true, kStateInstalled, "Installed 1.0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RowStatus row = rowStatus(c.entry, c.installed, c.held);
        EXPECT_EQ(row.state, c.state);
        EXPECT_EQ(row.text, c.text);
        // Compared in each case because the text does not settle it: "Not installed" goes with
        // false when no catalogue is held and with true when the plug-in is offered.
        EXPECT_EQ(row.needsAction, c.needsAction);
    }
}

TEST(RowStatus, OfferedNeedsAUrlAndAWholeFingerprint) {
    EXPECT_TRUE(isOffered(entryOf("2.0")));
    // A full address counts as well as a path that starts with a slash.
    EXPECT_TRUE(isOffered(entryOf("2.0", "https://example.invalid/pkg/")));
    EXPECT_FALSE(isOffered(entryOf("2.0", "-")));
    EXPECT_FALSE(isOffered(entryOf("2.0", "")));
    EXPECT_FALSE(isOffered(entryOf("2.0", "/pkg/a", 127)));
    // Together with 127 above, this pins the length from both sides: 128 digits exactly, not 128
    // or more.
    EXPECT_FALSE(isOffered(entryOf("2.0", "/pkg/a", 129)));
}

}  // namespace
}  // namespace vesk
