// vesk-publish catalogue: a description and plug-in folders in, a complete
// signed catalogue tree out, ready to be copied to a static HTTPS server.
#include <cinttypes>
#include <cstdio>

#include "tools/publish/CatalogueBuild.h"
#include "tools/publish/CatalogueDescription.h"
#include "tools/publish/Commands.h"
#include "catalogue/Crypto.h"
#include "tools/publish/SigningKeys.h"

namespace vesk::publish {

namespace {

const char kUsage[] =
    "usage: vesk-publish catalogue <description-file> <secret-key-file> <out-folder>\n"
    "\n"
    "Packs every plug-in folder the description names, cuts large packages into 16 MiB\n"
    "chunks, signs the manifest and writes the whole tree into <out-folder> (which must\n"
    "not exist yet, or be empty):\n"
    "  <out-folder>/api/hub/manifest                     the signed manifest\n"
    "  <out-folder>/packages/<id>/<version>/arm64.vpk    a package in one piece\n"
    "  <out-folder>/packages/<id>/<version>/arm32/0 ...  a package in chunks\n"
    "  <out-folder>/packages/<id>/<version>/any.vpk      one package for both builds\n"
    "  <out-folder>/packages/hub/<version>/...           the hub's own packages\n"
    "Nothing is left behind when it fails. Check the result with\n"
    "  vesk-publish verify <public-key> <out-folder>\n"
    "\n"
    "Description file: one line each; blank lines and lines starting with # are ignored;\n"
    "words holding blanks are written in double quotes; relative folders are taken\n"
    "relative to the description file's folder.\n"
    "  site https://<host>[:<port>]       required: the hub's origin, no path, no trailing /\n"
    "  date <YYYY-MM-DD>                  optional: today's UTC date otherwise\n"
    "  chunk-above <bytes>                optional: larger packages are chunked (16777216)\n"
    "  hub <version> <folder-name> <arm64-folder> [<arm32-folder>]\n"
    "  plugin <id> <version> <folder-name> <arm64-folder> [<arm32-folder>] [kind=<text>]\n"
    "<id>: the plug-in's VST unique ID, 4 letters or digits, each once. <version>: dotted\n"
    "decimal. <folder-name>: the install folder, \"Studio Vesk - VST - \" and a name, each\n"
    "once. Without <arm32-folder>, or when it is the arm64 folder, one package serves both\n"
    "builds. kind= fills the manifest's second column (\"-\" otherwise). Example:\n"
    "  site https://catalogue.example.invalid\n"
    "  hub 1.3.0 \"Studio Vesk - VST - Vesk Hub\" hub/arm64 hub/arm32\n"
    "  plugin VsGf 1.4.0 \"Studio Vesk - VST - Grainfield\" grainfield kind=instrument\n";

int fail(const std::string& error) {
    std::fprintf(stderr, "vesk-publish catalogue: %s\n", error.c_str());
    return 1;
}

int runCatalogue(const std::vector<std::string>& args) {
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (args.size() != 3) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string& descriptionFile = args[0];
    const std::string& keyFile = args[1];
    const std::string& outFolder = args[2];

    CatalogueDescription description;
    std::string error;
    if (!readCatalogueDescription(descriptionFile, description, error)) return fail(error);
    SecretKey key;
    if (!readSecretKeyFile(keyFile, key, error)) return fail(error);

    CatalogueBuildResult result;
    if (!buildCatalogue(description, key, keyFile, outFolder, result, error)) return fail(error + "; nothing written");

    std::uint64_t bytes = 0;
    for (const BuiltPackage& package : result.packages) bytes += package.summary.size;
    const PublicKey publicKey = key.publicKey();
    const std::string publicHex = toHex(publicKey.data(), publicKey.size());
    std::printf("catalogue written to %s: site %s, date %s, %zu plugin line(s), %s, %zu package(s), %" PRIu64
                " bytes\n",
                outFolder.c_str(), description.site.c_str(), result.date.c_str(), description.plugins.size(),
                description.hasHub ? ("hub " + description.hub.version).c_str() : "no hub line",
                result.packages.size(), bytes);
    std::printf("signed with public key %s\ncheck it with: vesk-publish verify %s %s\n", publicHex.c_str(),
                publicHex.c_str(), outFolder.c_str());
    return 0;
}

const CommandRegistration registration({
    "catalogue",
    "<description-file> <secret-key-file> <out-folder>",
    "build the whole signed catalogue tree (manifest, packages, chunks) from a description of plug-in folders; "
    "run 'vesk-publish catalogue --help' for the description format",
    runCatalogue,
});

}  // namespace

}  // namespace vesk::publish
