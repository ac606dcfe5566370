// vesk-publish pack: a plug-in folder in, a package out.
#include <cinttypes>
#include <cstdio>

#include "tools/publish/CommandOptions.h"
#include "tools/publish/Commands.h"
#include "tools/publish/OutputFiles.h"
#include "tools/publish/PackageFileWriter.h"
#include "tools/publish/ProgressLine.h"
#include "tools/publish/ReleaseChecks.h"

namespace vesk::publish {

namespace {

// Serves both the parsing in startCommand and the usage text. The short form in the registration
// below is written by hand and must be kept in step.
const std::set<std::string> kOptions = {"--force", "--allow-file"};

void printUsage(FILE* out) {
    std::fprintf(out,
                 "usage: vesk-publish pack [options] <plugin-folder> <package-out>\n"
                 "\n"
                 "Packs the regular files of a plug-in folder into a package and prints its size and\n"
                 "fingerprint. Refuses files holding key material, version-control folders and desktop\n"
                 "litter. The package is written beside <package-out> and renamed into place when\n"
                 "complete; an existing <package-out> is kept unless --force.\n\noptions:\n%s",
                 optionsUsage(kOptions).c_str());
}

int runPack(const std::vector<std::string>& args) {
    CommandOptions options;
    const int ended = startCommand("pack", args, kOptions, 2, printUsage, options);
    // Zero or more is a finished exit status; a negative value means go on, with both positional
    // arguments present.
    if (ended >= 0) return ended;
    std::string error;
    const std::string& folder = options.positional[0];
    const std::string& packagePath = options.positional[1];
    std::vector<std::string> files, emptyFolders;
    if (!listPackageFiles(folder, files, emptyFolders, error)) return reportFailure("pack", error);
    // Ctrl-C from here on is answered with what was stopped and what is left.
    stopWritingOnInterruption();
    // Only the total for the two progress lines; it is 0 when the folder cannot be listed, and the
    // packing does not rely on it.
    const std::uint64_t bytes = packageFileBytes(folder);
    std::vector<FileSample> samples;
    bool sampled;
    {
        // The block ends the progress line's life before any message below is printed.
        ProgressLine progress("checking the files of " + folder, bytes);
        sampled = sampleFiles(folder, files, samples, error);
    }
    // Comes before the test of sampled, so that an interruption is reported as such and not as a
    // failed check. No temporary exists yet.
    endIfInterrupted("pack", false, packagePath);
    if (!sampled) return reportFailure("pack", error);
    std::vector<std::string> problems;
    checkEntryNames(files, "", problems);
    checkSecretsAndLitter(samples, options, "", problems);
    if (!problems.empty()) {
        // Every problem is reported before the total, so the maker can deal with them all in one
        // go.
        for (const std::string& problem : problems) reportFailure("pack", problem);
        return reportFailure("pack", std::to_string(problems.size()) +
                                         " file(s) that must not ship; nothing written (name an intended one "
                                         "with --allow-file PATH)");
    }
    // Both refusals come before the temporary is made: it is placed beside the output, and so must
    // not land in the folder being packed.
    if (!checkOutputSparesInputs(packagePath, {{folder, "the plug-in folder"}}, error) ||
        !checkOutputFile(packagePath, options.force, OutputKind::package, error))
        return reportFailure("pack", error);

    std::string temporary;
    if (!createTemporaryFile(packagePath, temporary, error)) return reportFailure("pack", error);
    PackageSummary summary;
    bool packed;
    {
        ProgressLine progress("packing " + folder, bytes);
        packed = packFolder(folder, temporary, summary, error, &emptyFolders);
    }
    // The writer removes its own unfinished file, but packFolder can also fail before opening it,
    // which leaves the empty temporary behind.
    if (!packed) std::remove(temporary.c_str());
    packed = packed && commitTemporaryFile(temporary, packagePath, options.force, OutputKind::package, error);
    // By now the temporary is either renamed or removed, as the message requires. When packed is
    // true this returns, and the size and fingerprint are still printed.
    endIfInterrupted("pack", packed, packagePath);
    if (!packed) return reportFailure("pack", error);
    for (const std::string& empty : emptyFolders)
        std::fprintf(stderr, "vesk-publish pack: note: empty folder %s is not carried\n", empty.c_str());
    // The result goes to stdout and the notes to stderr, so a script can read these two lines
    // alone.
    std::printf("size %" PRIu64 "\nfingerprint %s\n", summary.size, summary.fingerprint.c_str());
    return 0;
}

// An object at namespace scope, so its constructor runs during static initialization; no call in
// this code is needed.
const CommandRegistration registration({
    "pack",
    "[--force] [--allow-file PATH] <plugin-folder> <package-out>",
    "pack the regular files of a plug-in folder into a package; prints its size and fingerprint",
    runPack,
});

}  // namespace

}  // namespace vesk::publish
