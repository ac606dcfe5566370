// vesk-publish pack: a plug-in folder in, a package out.
#include <cinttypes>
#include <cstdio>

#include "tools/publish/Commands.h"
#include "tools/publish/PackageWriter.h"

namespace vesk::publish {

namespace {

int runPack(const std::vector<std::string>& args) {
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: vesk-publish pack <plugin-folder> <package-out>\n");
        return 2;
    }
    PackageSummary summary;
    std::vector<std::string> emptyFolders;
    std::string error;
    if (!packFolder(args[0], args[1], summary, error, &emptyFolders)) {
        std::fprintf(stderr, "vesk-publish pack: %s\n", error.c_str());
        return 1;
    }
    for (const std::string& folder : emptyFolders)
        std::fprintf(stderr, "vesk-publish pack: note: empty folder %s is not carried\n", folder.c_str());
    std::printf("size %" PRIu64 "\nfingerprint %s\n", summary.size, summary.fingerprint.c_str());
    return 0;
}

const CommandRegistration registration({
    "pack",
    "<plugin-folder> <package-out>",
    "pack the regular files of a plug-in folder into a package; prints its size and fingerprint",
    runPack,
});

}  // namespace

}  // namespace vesk::publish
