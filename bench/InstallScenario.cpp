/*
 * Prepares the data for an install measurement and times the curl, b2sum and tar route over
 * downloads. planPackage picks file sizes that add up to a wanted package size, createPluginFolder
 * writes those files, and publishFolder or tarFolder then turns the folder into something to
 * download. splitFile cuts one archive into pieces that runStandardTools can join again. The
 * functions share no state except files on disk, so each step needs the output of the one before
 * it. File and tool failures are reported through return values.
 */
#include "bench/InstallScenario.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "base/Crypto.h"
#include "bench/BenchSupport.h"
#include "installer/PackageIndex.h"
#include "installer/PackageReader.h"
#include "tools/publish/PackageFileWriter.h"

namespace bench {

namespace {

constexpr std::uint64_t kChunkSize = 16777216;
constexpr std::size_t kBuffer = 1u << 20;

// Bytes an entry adds on top of its contents: a 3-character path costs 2 + 3 + 8 = 13. planPackage
// depends on this matching what the packer writes.
std::uint64_t entryOverhead(const std::string& path) { return 2 + path.size() + 8; }

// splitmix64: fast, reproducible, incompressible.
struct PseudoRandom {
    std::uint64_t state;
    // The output depends on the starting state and on how the data is divided into calls, so
    // repeatable files need the same piece sizes as well as the same seed.
    void fill(std::uint8_t* data, std::size_t length) {
        std::size_t i = 0;
        for (; i + 8 <= length; i += 8) {
            state += 0x9e3779b97f4a7c15ull;
            std::uint64_t z = state;
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
            z ^= z >> 31;
            std::memcpy(data + i, &z, 8);
        }
        // The last 1 to 7 bytes come from the low bytes of the current state, which isn't advanced
        // for them.
        for (; i < length; ++i) data[i] = static_cast<std::uint8_t>(state >> (i % 8));
    }
};

// Reads from the current position of the open file, so successive calls copy adjacent ranges
// without seeking. The buffer must not be empty, or the loop would make no progress. A source that
// ends before length bytes counts as failure.
bool copyRange(std::FILE* from, const std::string& toPath, std::uint64_t length, std::vector<std::uint8_t>& buffer) {
    std::FILE* to = std::fopen(toPath.c_str(), "wb");
    if (to == nullptr) return false;
    bool ok = true;
    while (ok && length > 0) {
        const std::size_t piece = length < buffer.size() ? static_cast<std::size_t>(length) : buffer.size();
        ok = std::fread(buffer.data(), 1, piece, from) == piece && std::fwrite(buffer.data(), 1, piece, to) == piece;
        length -= piece;
    }
    // fclose stands first so that the file is closed even after a failed copy; it also reports
    // buffered data that could not be written.
    return std::fclose(to) == 0 && ok;
}

// Adds to figures instead of resetting them, which lets the recursion accumulate one total. A
// folder that can't be opened adds nothing.
void listFolder(const std::string& folder, FolderFigures& figures) {
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr) return;
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = folder + "/" + name;
        struct stat info;
        // lstat doesn't follow symbolic links, so a link is neither counted nor entered, and a
        // link cycle can't trap the recursion.
        if (lstat(path.c_str(), &info) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
            (void)listFolder(path, figures);
        } else if (S_ISREG(info.st_mode)) {
            ++figures.files;
            figures.bytes += static_cast<std::uint64_t>(info.st_size);
        }
    }
    closedir(listing);
}

}  // namespace

// Gives the filler whatever the other entries leave. With packageSize 1000, a filler path of 1
// character and one fixed file "a" of 100 bytes, used is 8 + 11 + 11 + 100 = 130 and the filler
// gets 870. An exact fit yields a filler of 0 bytes; an empty result means the fixed files don't
// fit.
std::vector<PlannedFile> planPackage(std::vector<PlannedFile> fixed, const std::string& fillerPath,
                                     std::uint64_t packageSize) {
    std::uint64_t used = 8 + entryOverhead(fillerPath);
    for (const PlannedFile& file : fixed) used += entryOverhead(file.path) + file.size;
    if (used > packageSize) return {};
    fixed.push_back({fillerPath, packageSize - used});
    return fixed;
}

bool createPluginFolder(const std::string& folder, const std::vector<PlannedFile>& files, std::uint64_t seed,
                        std::string& error) {
    // One generator runs through all files, so a file's contents depend on the order and sizes of
    // those before it.
    PseudoRandom random{seed};
    std::vector<std::uint8_t> buffer(kBuffer);
    for (const PlannedFile& file : files) {
        const std::string path = folder + "/" + file.path;
        // The "/" added above guarantees that rfind finds a separator, even for a file directly in
        // the folder.
        if (!makeFolders(path.substr(0, path.rfind('/')))) {
            error = "cannot create the folder of " + path;
            return false;
        }
        std::FILE* out = std::fopen(path.c_str(), "wb");
        if (out == nullptr) {
            error = "cannot create " + path;
            return false;
        }
        bool ok = true;
        for (std::uint64_t left = file.size; ok && left > 0;) {
            const std::size_t piece = left < buffer.size() ? static_cast<std::size_t>(left) : buffer.size();
            random.fill(buffer.data(), piece);
            ok = std::fwrite(buffer.data(), 1, piece, out) == piece;
            left -= piece;
        }
        if (std::fclose(out) != 0 || !ok) {
            error = "cannot write " + path;
            return false;
        }
    }
    return true;
}

namespace {

// Indexes the package file at packagePath and writes the index to root + published.indexUrlPath.
bool writeIndex(const std::string& packagePath, const std::string& root, Published& published, std::string& error) {
    std::FILE* package = std::fopen(packagePath.c_str(), "rb");
    if (package == nullptr) {
        error = "cannot read " + packagePath;
        return false;
    }
    vesk::FileSource source(package);
    vesk::PackageIndex index;
    vesk::PackageFault fault = vesk::PackageFault::none;
    const bool indexed = vesk::indexPackage(source, published.size, vesk::kIndexBlockSize, index, fault);
    std::fclose(package);
    if (!indexed) {
        error = "cannot index " + packagePath;
        return false;
    }
    const std::vector<std::uint8_t> bytes = vesk::encodePackageIndex(index);
    std::string url = published.urlPath;
    // Dropping the slash puts the index of a chunked package beside its folder: "/p/" becomes "/p"
    // plus the suffix.
    if (!url.empty() && url.back() == '/') url.pop_back();
    published.indexUrlPath = url + vesk::kIndexFileSuffix;
    published.indexSize = bytes.size();
    vesk::Blake2bStream hash;
    hash.update(bytes.data(), bytes.size());
    published.indexFingerprint = vesk::toHex(hash.finish());
    std::FILE* out = std::fopen((root + published.indexUrlPath).c_str(), "wb");
    const bool written = out != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (out != nullptr && std::fclose(out) != 0) return false;
    if (!written) error = "cannot write the index of " + packagePath;
    return written;
}

}  // namespace

bool publishFolder(const std::string& folder, const std::string& root, const std::string& urlPath, Published& published,
                   std::string& error, bool withIndex) {
    // A trailing slash in urlPath selects chunks named 0, 1, 2 and so on inside that folder;
    // otherwise the package is one file at urlPath.
    const bool chunked = !urlPath.empty() && urlPath.back() == '/';
    const std::string target = root + urlPath;
    const std::string packagePath = chunked ? target + "package.vpk" : target;
    if (!makeFolders(packagePath.substr(0, packagePath.rfind('/')))) {
        error = "cannot create the folder of " + packagePath;
        return false;
    }
    vesk::publish::PackageSummary summary;
    if (!vesk::publish::packFolder(folder, packagePath, summary, error)) return false;
    // Size and fingerprint describe the whole package, also when it's served in chunks.
    published = {urlPath, summary.size, summary.fingerprint, "", 0, ""};
    // Indexing must come before the split, because the whole package file is deleted afterwards.
    if (withIndex && !writeIndex(packagePath, root, published, error)) return false;
    if (!chunked) return true;

    std::FILE* package = std::fopen(packagePath.c_str(), "rb");
    if (package == nullptr) {
        error = "cannot read " + packagePath;
        return false;
    }
    std::vector<std::uint8_t> buffer(kBuffer);
    bool ok = true;
    for (std::uint64_t i = 0, begin = 0; ok && begin < summary.size; ++i, begin += kChunkSize) {
        // Only the last chunk may be shorter: 40000000 bytes give two chunks of 16777216 and one
        // of 6445568.
        const std::uint64_t length = summary.size - begin < kChunkSize ? summary.size - begin : kChunkSize;
        ok = copyRange(package, target + std::to_string(i), length, buffer);
    }
    std::fclose(package);
    unlink(packagePath.c_str());
    if (!ok) error = "cannot split " + packagePath;
    return ok;
}

// Archives relative to the parent folder, so "/tmp/x/plug" is stored under "plug/". The folder
// path needs a slash before its last part and none at the end.
bool tarFolder(const std::string& folder, const std::string& tarPath, std::string& error) {
    const std::size_t slash = folder.rfind('/');
    if (!makeFolders(tarPath.substr(0, tarPath.rfind('/')))) {
        error = "cannot create the folder of " + tarPath;
        return false;
    }
    const ProgramRun run = runProgram({"tar", "-cf", tarPath, "-C", folder.substr(0, slash), folder.substr(slash + 1)});
    if (run.exitCode != 0) {
        error = "tar -c failed for " + folder;
        return false;
    }
    return true;
}

// Returns an empty string if the file can't be opened; an empty file still gets a real hash.
std::string fileFingerprint(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return std::string();
    vesk::Blake2bStream hash;
    std::vector<std::uint8_t> buffer(kBuffer);
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) hash.update(buffer.data(), n);
    std::fclose(file);
    return vesk::toHex(hash.finish());
}

FolderFigures measureFolder(const std::string& folder) {
    FolderFigures figures;
    (void)listFolder(folder, figures);
    return figures;
}

// downloads[i] receives urls[i], so downloads must be at least as long as urls. A failing step
// returns at once, with the figures gathered so far and the failure text set.
ToolRun runStandardTools(const std::vector<std::string>& urls, const std::vector<std::string>& downloads,
                         const std::string& caBundle, const std::string& sumsFile, const std::string& destination,
                         bool piecesOfOneTar) {
    ToolRun result;
    auto account = [&](const ProgramRun& run, double& stepSeconds) {
        stepSeconds += run.seconds;
        result.cpuSeconds += run.cpuSeconds;
        result.driveBytes += run.driveBytes;
        // The tools are run one after another, so peak memory is the largest single value, while
        // times and drive bytes add up.
        if (run.maxRssKilobytes > result.peakRssKilobytes) result.peakRssKilobytes = run.maxRssKilobytes;
        return run.exitCode == 0;
    };
    const double started = monotonicSeconds();

    std::vector<std::string> curl = {"curl", "--silent", "--show-error", "--fail", "--cacert", caBundle};
    for (std::size_t i = 0; i < urls.size(); ++i) {
        curl.push_back("--output");
        curl.push_back(downloads[i]);
        curl.push_back(urls[i]);
    }
    if (!account(runProgram(curl), result.curlSeconds)) {
        result.failure = "curl failed";
        return result;
    }
    if (!account(runProgram({"b2sum", "--quiet", "--check", sumsFile}), result.b2sumSeconds)) {
        result.failure = "b2sum --check failed";
        return result;
    }
    if (piecesOfOneTar) {
        // After -c, sh takes the next argument as $0, here the destination, and the rest as "$@".
        // The downloads must be in piece order for cat to rebuild the tar stream.
        std::vector<std::string> joined = {"sh", "-c", "cat \"$@\" | tar -xf - -C \"$0\"", destination};
        joined.insert(joined.end(), downloads.begin(), downloads.end());
        if (!account(runProgram(joined), result.tarSeconds)) {
            result.failure = "cat | tar -x failed";
            return result;
        }
    }
    // When the pieces were already joined above, the list is empty and the loop does nothing.
    for (const std::string& download : piecesOfOneTar ? std::vector<std::string>() : downloads) {
        if (!account(runProgram({"tar", "-xf", download, "-C", destination}), result.tarSeconds)) {
            result.failure = "tar -x failed for " + download;
            return result;
        }
    }
    // Taken before the sync, whose time is kept apart in syncSeconds and whose CPU time isn't
    // added to the totals.
    result.seconds = monotonicSeconds() - started;
    const ProgramRun sync = runProgram({"sync", "-f", destination});
    if (sync.exitCode != 0) {
        result.failure = "sync -f failed";
        return result;
    }
    result.syncSeconds = sync.seconds;
    result.ok = true;
    return result;
}

}  // namespace bench

namespace bench {

// A count of 3 turns "a.tar" into "a.tar.00", "a.tar.01" and "a.tar.02", returned in the order
// needed for joining. Two-digit suffixes limit count to 100. The original is removed only after a
// successful split; an empty result means split failed.
std::vector<std::string> splitFile(const std::string& file, int count) {
    const ProgramRun run = runProgram(
        {"split", "--number", std::to_string(count), "--numeric-suffixes", "--suffix-length", "2", file, file + "."});
    std::vector<std::string> pieces;
    if (run.exitCode != 0) return pieces;
    for (int i = 0;; ++i) {
        char suffix[16];
        // The format must match the numeric suffixes of length 2 requested from split, since
        // pieces are found by probing names until one is missing.
        std::snprintf(suffix, sizeof suffix, ".%02d", i);
        const std::string piece = file + suffix;
        if (access(piece.c_str(), F_OK) != 0) break;
        pieces.push_back(piece);
    }
    unlink(file.c_str());
    return pieces;
}

}  // namespace bench
