// readInstalledVersion on any "plugin.json", and compareVersions on what it
// gives and on two more texts from the input: the version read is a quoted
// text after the key, and the order of versions is a total preorder
// (reflexive, antisymmetric, transitive).
#include <string>

#include "hub/InstalledPlugins.h"
#include "installer/FileHelpers.h"
#include "tests/fuzz/ByteReader.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzTargets.h"
#include "tests/fuzz/ScratchFolder.h"

namespace vesk::fuzz {

namespace {

const char kFolder[] = "Studio Vesk - VST - Fuzzed Version";

void checkOrder(const std::string& a, const std::string& b, const std::string& c) {
    const std::string texts[3] = {a, b, c};
    for (const std::string& x : texts) {
        FUZZ_CHECK(compareVersions(x, x) == 0);
        for (const std::string& y : texts) {
            const int xy = compareVersions(x, y);
            FUZZ_CHECK(xy == -1 || xy == 0 || xy == 1);
            FUZZ_CHECK(compareVersions(y, x) == -xy);
            for (const std::string& z : texts)
                if (xy <= 0 && compareVersions(y, z) <= 0) FUZZ_CHECK(compareVersions(x, z) <= 0);
        }
    }
}

}  // namespace

int installedVersionTarget(const std::uint8_t* data, std::size_t size) {
    static ScratchFolder scratch("vesk-fuzz-version");
    ByteReader in(data, size);
    const std::string a = in.text(in.byte() % 48);
    const std::string b = in.text(in.byte() % 48);
    const std::string json = in.rest();

    const std::string folder = scratch.file(kFolder);
    FUZZ_CHECK(makeFolders(folder));
    FUZZ_CHECK(writeBytes(folder + "/plugin.json", json.data(), json.size()));
    const std::string version = readInstalledVersion(scratch.path(), kFolder);
    if (!version.empty()) {
        FUZZ_CHECK(version.find('"') == std::string::npos);
        const std::size_t key = json.find("\"version\"");
        FUZZ_CHECK(key != std::string::npos);
        FUZZ_CHECK(json.find("\"" + version + "\"", key + 9) != std::string::npos);
    }
    checkOrder(version, a, b);
    return 0;
}

}  // namespace vesk::fuzz
