// vesk-publish list: what a package carries, as the hub's installer reads it.
#include <cinttypes>
#include <cstdio>

#include "tools/publish/CommandOptions.h"
#include "tools/publish/Commands.h"
#include "tools/publish/OutputFiles.h"
#include "tools/publish/PackageIndexFiles.h"
#include "tools/publish/PackageScan.h"

namespace vesk::publish {

namespace {

void printUsage(FILE* out) {
    std::fprintf(out,
                 "usage: vesk-publish list <package-file-or-chunk-folder-or-index-file>\n"
                 "\n"
                 "Lists the entries of a package (a package file, or a folder of its chunk files 0, 1, ...)\n"
                 "with their sizes in bytes, then the package's size and fingerprint. Exits 1 when the\n"
                 "hub's installer would refuse the package.\n"
                 "Given a package's index (the .vpi file beside it in a catalogue tree), lists each entry's\n"
                 "offset and length in the package, its block hashes and the start of its hash, then the\n"
                 "index's size and fingerprint. Exits 1 when the hub would refuse the index.\n\noptions:\n%s",
                 optionsUsage({}).c_str());
}

// Prints either an index or a package, depending on what the one argument looks like. The result
// is 0 when the whole input was read; otherwise reportFailure gives the exit code, with the
// argument put before the reason.
int runList(const std::vector<std::string>& args) {
    CommandOptions options;
    const int ended = startCommand("list", args, {}, 1, printUsage, options);
    if (ended >= 0) return ended;
    endReadingOnInterruption("list");
    std::string error;
    // Decided before any scan, because an index has its own printer and must not be read as a
    // package.
    if (looksLikeIndexFile(options.positional[0])) {
        if (!printIndexFile(options.positional[0], error))
            return reportFailure("list", options.positional[0] + ": " + error);
        return 0;
    }
    ScanResult result;
    std::uint64_t dataBytes = 0;
    // The callback prints while the scan is still running, so entries listed before a failure are
    // already on standard output; only the exit code and the message tell that the list is
    // incomplete.
    const bool read = scanPackage(
        options.positional[0], false,
        [&](const ScannedEntry& entry) {
            // Adds up the sizes of the entries alone, so the total can differ from
            // result.summary.size, which is printed as the size of the package.
            dataBytes += entry.size;
            std::printf("%12" PRIu64 "  %s\n", entry.size, printableText(entry.path).c_str());
        },
        result, error);
    if (!read) return reportFailure("list", options.positional[0] + ": " + error);
    // One entry gives "1 entry"; 0 or 2 give "0 entries" and "2 entries". The PRIu64 macros keep
    // the format right where std::uint64_t is a different built-in type.
    std::printf("%" PRIu64 " entr%s, %" PRIu64 " bytes of files\n", result.entries, result.entries == 1 ? "y" : "ies",
                dataBytes);
    // Trailing bytes are mentioned but do not change the exit code.
    if (result.trailingBytes > 0)
        std::printf("%" PRIu64 " bytes after the last entry (the hub ignores them)\n", result.trailingBytes);
    std::printf("size %" PRIu64 "\nfingerprint %s\n", result.summary.size, result.summary.fingerprint.c_str());
    return 0;
}

const CommandRegistration registration({
    "list",
    "<package-file-or-chunk-folder-or-index-file>",
    "list the entries of a package with their sizes, then its size and fingerprint; or those of its index",
    runList,
});

}  // namespace

}  // namespace vesk::publish
