// vesk-publish catalogue: a description and plug-in folders in, a complete
// signed catalogue tree out, ready to be copied to a static HTTPS server.

#include <cinttypes>
#include <cstdio>

#include "base/Crypto.h"
#include "catalogue/Manifest.h"
#include "catalogue/ManifestLayout.h"
#include "config/BuildSettings.h"
#include "tools/publish/CatalogueBuild.h"
#include "tools/publish/CatalogueDescription.h"
#include "tools/publish/CommandOptions.h"
#include "tools/publish/Commands.h"
#include "tools/publish/InputFiles.h"
#include "tools/publish/LicencePage.h"
#include "tools/publish/ManifestSigning.h"
#include "tools/publish/OutputFiles.h"
#include "tools/publish/PackageFileWriter.h"
#include "tools/publish/ProgressLine.h"
#include "tools/publish/SerialLimit.h"
#include "tools/publish/SigningKeys.h"
#include "tools/publish/WholeFile.h"

namespace vesk::publish {

namespace {

// Serves twice: startCommand accepts these options for the command, and printUsage describes the
// same set, so the help and the parser stay in step.
const std::set<std::string> kOptions = {"--force",     "--allow-processor", "--allow-file",   "--allow-id",
                                        "--allow-hub", "--serial",          "--allow-plugin", "--allow-no-licence"};

// One literal joined at compile time, so VESK_BUILD_GLIBC_FLOOR has to be a string literal itself.
// The options are not listed here; printUsage appends them.
const char kUsage[] =
    "usage: vesk-publish catalogue [options] <description-file> <secret-key-file>... <out-folder>\n"
    "\n"
    "Packs every plug-in folder the description names, cuts large packages into 16 MiB\n"
    "chunks, signs the manifest and writes the whole tree into <out-folder> (which must\n"
    "not exist yet, or be empty, unless --force):\n"
    "  <out-folder>/api/hub/manifest                     the signed manifest\n"
    "  <out-folder>/licence                              the licence page the hub points to\n"
    "  <out-folder>/packages/<id>/<version>/arm64.vpk    a package in one piece\n"
    "  <out-folder>/packages/<id>/<version>/arm32/0 ...  a package in chunks\n"
    "  <out-folder>/packages/<id>/<version>/any.vpk      one package for both builds\n"
    "  <out-folder>/packages/hub/<version>/...           the hub's own packages\n"
    "  <out-folder>/packages/<id>/<version>/arm64.vpk.vpi, arm32.vpi ...\n"
    "                                                    each package's index, named in the manifest\n"
    "Nothing is left behind when it fails or is interrupted. Check the result with\n"
    "  vesk-publish verify <public-key> <out-folder>\n"
    "\n"
    "Before packing, every file is checked, and every problem listed: files holding key\n"
    "material, version-control folders (.git, .svn, .hg) and desktop litter (.DS_Store,\n"
    "Thumbs.db, desktop.ini, ._*); ELF libraries not built for their build (arm64: 64-bit\n"
    "ARM; arm32: 32-bit ARM hard-float; one package for both: either); plug-in ids the hub\n"
    "does not know; each plug-in's package, which must carry at its top a plugin.json naming\n"
    "its line's version and, for each build it serves, a library an MPC loads as a VST 2\n"
    "plug-in (every *.so must be a loadable library); and the hub's library, whose build note must name this site, "
    "the\n"
    "public key of this signing key and the hub line's version, in a release build,\n"
    "and which an MPC's loader must load with C library " VESK_BUILD_GLIBC_FLOOR
    " (VSTPluginMain\n"
    "exported, nothing needed beyond the C library and its versions up to that one).\n"
    "Several secret keys sign the manifest one after the other (see 'vesk-publish sign').\n"
    "The manifest's serial grows with every run: the signing time in seconds, or one more\n"
    "than the serial of the catalogue it replaces when that is higher, and never more than\n"
    "a year beyond the signing time; hubs refuse a catalogue whose serial is lower than\n"
    "one they took from the same key or a later one.\n"
    "A test catalogue names its intended exceptions with the options below.\n"
    "\n"
    "Description file: one line each; blank lines and lines starting with # are ignored;\n"
    "words holding blanks are written in double quotes; relative folders are taken\n"
    "relative to the description file's folder.\n"
    "  site https://<host>[:<port>]       required: the hub's origin, no path, no trailing /\n"
    "  date <YYYY-MM-DD>                  optional: today's UTC date otherwise\n"
    "  chunk-above <bytes>                optional: larger packages are chunked (16777216)\n"
    "  retire <public-key>                optional: hubs stop trusting this key (64 hex digits)\n"
    "  licence <file>                     the licence the hub asks musicians to accept, published\n"
    "                                     at <out-folder>/licence (the hub shows <site>/licence)\n"
    "  hub <version> <folder-name> <arm64-folder> [<arm32-folder>]\n"
    "  plugin <id> <version> <folder-name> <arm64-folder> [<arm32-folder>] [kind=<text>]\n"
    "<id>: the plug-in's VST unique ID, 4 letters or digits, each once, one the hub knows\n"
    "('vesk-publish known-ids' lists them). <version>: dotted\n"
    "decimal. <folder-name>: the install folder, \"Studio Vesk - VST - \" and a name, each\n"
    "once. Without <arm32-folder>, or when it is the arm64 folder, one package serves both\n"
    "builds. kind= fills the manifest's second column (\"-\" otherwise). Example:\n"
    "  site https://catalogue.example.invalid\n"
    "  licence licence.txt\n"
    "  hub 1.3.0 \"Studio Vesk - VST - Vesk Hub\" hub/arm64 hub/arm32\n"
    "  plugin VsGf 1.4.0 \"Studio Vesk - VST - Grainfield\" grainfield kind=instrument\n"
    "\n"
    "options:\n";

// Prints the error under the command's name and returns the exit status, so callers can end with
// it. Loops over several problems ignore the value and use it just to print.
int fail(const std::string& error) { return reportFailure("catalogue", error); }

// The usage text is passed as an argument and not as the format, so a percent sign in it would be
// printed as it stands.
void printUsage(FILE* out) { std::fprintf(out, "%s%s", kUsage, optionsUsage(kOptions).c_str()); }

// The serial of the catalogue at outFolder that this run replaces; false when there is none.
bool replacedSerial(const std::string& outFolder, std::uint64_t& serial) {
    const std::string path = outFolder + "/api/hub/manifest";
    std::string text, ignored;
    // Any failure to read, a missing file included, means there is no serial to respect, and the
    // reason is dropped.
    if (!readLimitedFile(path, kMaxManifestBytes, "a manifest", text, ignored)) return false;
    Manifest manifest;
    (void)parseManifest(text, manifest);  // only its serial counts here
    // Even a manifest that fails to parse as a whole can give its serial, as long as one was
    // found. The output is written in either case, so callers must look at the return value first.
    serial = manifest.serial;
    return manifest.hasSerial;
}

// The signing time in seconds, or one more than the replaced catalogue's
// serial when that is higher; --serial sets it, never below the replaced one.
// Never more than a year beyond the signing time.
bool chooseSerial(const std::string& outFolder, const CommandOptions& options, std::uint64_t& serial,
                  std::string& error) {
    std::uint64_t replaced = 0;
    const bool replacing = replacedSerial(outFolder, replaced);
    // Taken once, so that the default and the limit tests below are measured from the same moment.
    const std::uint64_t now = signingTimeSerial();
    if (options.hasSerial) {
        // An equal serial is accepted here: replacing serial 100, --serial 100 passes and --serial
        // 99 is refused. The automatic choice below would move on to 101.
        if (replacing && options.serial < replaced) {
            error = "--serial " + std::to_string(options.serial) + " is lower than the serial " +
                    std::to_string(replaced) + " of the catalogue it replaces: hubs that took that one would refuse it";
            return false;
        }
        if (isSerialTooFarAhead(options.serial, now)) {
            error = "--" + serialTooFarAheadReason(options.serial, now);
            return false;
        }
        serial = options.serial;
        return true;
    }
    serial = now;
    // With the time at 1000, a replaced serial of 900 leaves 1000, while 1000 gives 1001 and 1500
    // gives 1501, so an automatic serial always ends above the replaced one.
    if (replacing && replaced >= serial) {
        // The maximum is tested first because adding one to it would wrap to 0, which would not
        // look too far ahead.
        if (replaced == UINT64_MAX || isSerialTooFarAhead(replaced + 1, now)) {
            error = "the catalogue it replaces has serial " + std::to_string(replaced) +
                    ", more than a year beyond the signing time " + std::to_string(now) +
                    ": publish into an empty folder, signed with a new key (hubs do not hold a key's catalogues "
                    "to the serials of the keys before it)";
            return false;
        }
        serial = replaced + 1;
    }
    return true;
}

// Runs from cheap to costly: arguments, keys, description, places and serial, then the check of
// every file, and only then the build. Each stage that fails ends the run before the tree is
// started.
int runCatalogue(const std::vector<std::string>& args) {
    CommandOptions options;
    // A result of zero or more is an exit status and ends the command; a negative one means carry
    // on. The minimum of three words guarantees at least one key, on which keys.back() below
    // depends.
    const int ended = startCommand("catalogue", args, kOptions, 3, printUsage, options, kMaxSigningKeys + 2);
    if (ended >= 0) return ended;
    std::string error;
    // The first word is the description and the last the out-folder; what lies between are keys.
    // Four words therefore mean two keys, at positions 1 and 2.
    const std::size_t keyCount = options.positional.size() - 2;
    const std::string& descriptionFile = options.positional[0];
    const std::vector<std::string> keyFiles(options.positional.begin() + 1, options.positional.end() - 1);
    const std::string& outFolder = options.positional.back();

    // The keys first: given in the description's place by mistake, one is recognised and never echoed.
    std::vector<SecretKey> keys(keyCount);
    // Stops at the first key that cannot be read. The order given is kept, since it becomes the
    // order of the signatures.
    for (std::size_t k = 0; k < keyCount; ++k)
        if (!readSecretKeyFile(keyFiles[k], keys[k], error)) return fail(error);
    CatalogueDescription description;
    std::vector<std::string> problems;
    if (!readCatalogueDescription(descriptionFile, description, problems)) {
        // Every problem gets its own line before the closing count, so a description can be
        // corrected in one go.
        for (const std::string& problem : problems) fail(problem);
        return fail(std::to_string(problems.size()) + " problem(s) in the description; nothing written");
    }

    // Done before the out-folder is touched, because with --force an input lying inside it would
    // be replaced along with the old tree.
    if (!checkOutputSparesInputs(outFolder, catalogueInputs(description, descriptionFile, keyFiles), error))
        return fail(error + "; nothing written");

    std::uint64_t serial = 0;
    // Must come before the build: the serial to exceed is read from the old manifest in the
    // out-folder, which --force replaces.
    if (!chooseSerial(outFolder, options, serial, error)) return fail(error);

    // Ctrl-C from here on is answered with what was stopped and what is left.
    stopWritingOnInterruption();
    // Adds up the folders checkReleaseFiles will go through, counting a shared package once as it
    // does, so that the progress total matches the work.
    std::uint64_t inputBytes = 0;
    if (description.hasHub) inputBytes += packageFileBytes(description.hub.arm64Folder);
    if (description.hasHub && !description.hub.sharedPackage)
        inputBytes += packageFileBytes(description.hub.arm32Folder);
    for (const ReleaseDescription& plugin : description.plugins) {
        inputBytes += packageFileBytes(plugin.arm64Folder);
        if (!plugin.sharedPackage) inputBytes += packageFileBytes(plugin.arm32Folder);
    }
    {
        ProgressLine progress("checking the files to publish", inputBytes);
        // Hubs in the field verify the last line: the hub released here must trust its key.
        checkReleaseFiles(description, keys.back().publicKey(), options, problems);
        // Adds to the same list, so file and licence problems are reported together.
        checkLicence(description, options, problems);
    }
    // Comes before the problem list, since a check that was interrupted may not have seen
    // everything. The false says that no catalogue has been built.
    endIfInterrupted("catalogue", false, outFolder);
    if (!problems.empty()) {
        for (const std::string& problem : problems) fail(problem);
        return fail(std::to_string(problems.size()) + " problem(s) in what would be published; nothing written");
    }

    CatalogueBuildResult result;
    const bool built = buildCatalogue(description, keys, keyFiles, serial, outFolder, options, result, error);
    // Passing built lets the message tell a stop that came after the tree was in place from one
    // that left nothing there.
    endIfInterrupted("catalogue", built, outFolder);
    if (!built) return fail(error + "; nothing written");

    std::uint64_t bytes = 0;
    // Counts package contents only; the indexes, the manifest and the licence page are not in the
    // total. A shared package was recorded once and counts once.
    for (const BuiltPackage& package : result.packages) bytes += package.summary.size;
    std::string publicHex;
    // Keys are listed in signing order with a blank between them, so the last one shown is the one
    // the verify command below uses.
    for (const SecretKey& key : keys) {
        const PublicKey publicKey = key.publicKey();
        publicHex += (publicHex.empty() ? "" : " ") + toHex(publicKey.data(), publicKey.size());
    }
    // The hub text is a temporary string whose pointer goes to printf; it lives until the end of
    // the whole call, so the pointer stays valid while it is used.
    std::printf("catalogue written to %s: site %s, date %s, serial %" PRIu64
                ", %zu plugin line(s), %s, %zu "
                "package(s), %" PRIu64 " bytes\n",
                outFolder.c_str(), description.site.c_str(), result.date.c_str(), serial, description.plugins.size(),
                description.hasHub ? ("hub " + description.hub.version).c_str() : "no hub line", result.packages.size(),
                bytes);
    // The same exceptions, so the check agrees with the build.
    std::string allowances;
    // Each exception is repeated with its own option word, giving for example " --allow-id VsGf";
    // the leading blank lets the text follow "verify" directly and vanish when there are none.
    for (const std::string& name : options.allowProcessors) allowances += " --allow-processor " + name;
    for (const std::string& name : options.allowHub) allowances += " --allow-hub " + name;
    for (const std::string& name : options.allowPlugin) allowances += " --allow-plugin " + name;
    for (const std::string& name : options.allowIds) allowances += " --allow-id " + name;
    // However many keys signed, the suggested command names just the last, the one buildTree
    // verified the manifest with. The 32 bytes are printed as 64 hex digits, the form the usage
    // text asks for in a public key.
    std::printf("signed with public key%s %s\ncheck it with: vesk-publish verify%s %s %s\n", keyCount > 1 ? "s" : "",
                publicHex.c_str(), allowances.c_str(), toHex(keys.back().publicKey().data(), 32).c_str(),
                outFolder.c_str());
    return 0;
}

// Constructed during static initialisation, before main runs, so nothing in it may depend on main
// having set something up. It ties the command word and its help texts to runCatalogue.
const CommandRegistration registration({
    "catalogue",
    "[options] <description-file> <secret-key-file>... <out-folder>",
    "build the whole signed catalogue tree (manifest, packages, chunks) from a description of plug-in folders; "
    "run 'vesk-publish catalogue --help' for the description format",
    runCatalogue,
});

}  // namespace

}  // namespace vesk::publish
