// vesk-publish split: a package cut into the numbered 16 MiB chunks that the
// hub fetches from a package URL ending in "/".
#include <sys/stat.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/publish/Commands.h"
#include "installer/FileHelpers.h"

namespace vesk::publish {

namespace {

constexpr std::uint64_t kChunkSize = 16777216;
constexpr std::size_t kIoBufferSize = 1048576;

void removeChunks(const std::string& folder, std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i) std::remove((folder + "/" + std::to_string(i)).c_str());
}

std::size_t nextRead(std::uint64_t leftInChunk, std::size_t bufferSize) {
    return leftInChunk < bufferSize ? static_cast<std::size_t>(leftInChunk) : bufferSize;
}

// Writes chunk files 0, 1, 2 ... into folder; error says what failed.
bool splitPackage(std::FILE* package, const std::string& folder, std::uint64_t& chunks, std::string& error) {
    std::vector<unsigned char> buffer(kIoBufferSize);
    chunks = 0;
    for (;;) {
        std::size_t got = std::fread(buffer.data(), 1, nextRead(kChunkSize, buffer.size()), package);
        if (got == 0) break;
        const std::string chunkPath = folder + "/" + std::to_string(chunks);
        std::FILE* out = std::fopen(chunkPath.c_str(), "wb");
        if (!out) {
            error = "cannot create " + chunkPath + ": " + std::strerror(errno);
            return false;
        }
        ++chunks;
        std::uint64_t written = 0;
        bool ok = true;
        while (got > 0) {
            if (std::fwrite(buffer.data(), 1, got, out) != got) {
                ok = false;
                break;
            }
            written += got;
            got = std::fread(buffer.data(), 1, nextRead(kChunkSize - written, buffer.size()), package);
        }
        if (std::fclose(out) != 0 || !ok) {
            error = "cannot write " + chunkPath + ": " + std::strerror(errno);
            return false;
        }
    }
    if (std::ferror(package)) {
        error = "read error in the package";
        return false;
    }
    return true;
}

int runSplit(const std::vector<std::string>& args) {
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: vesk-publish split <package> <out-folder>\n");
        return 2;
    }
    const std::string& packagePath = args[0];
    const std::string& folder = args[1];
    std::FILE* package = std::fopen(packagePath.c_str(), "rb");
    if (!package) {
        std::fprintf(stderr, "vesk-publish split: cannot read %s: %s\n", packagePath.c_str(), std::strerror(errno));
        return 1;
    }
    std::vector<std::string> existing;
    std::string error;
    struct stat info;
    if (::fstat(::fileno(package), &info) != 0 || !S_ISREG(info.st_mode)) {
        error = packagePath + " is not a file";
    } else if (!makeFolders(folder)) {
        error = "cannot create folder " + folder;
    } else if (!listFolder(folder, existing)) {
        error = "cannot read folder " + folder;
    } else if (!existing.empty()) {
        // Chunks of another package left beside the new ones would be served as if they belonged to it.
        error = folder + " is not empty";
    }
    std::uint64_t chunks = 0;
    const bool split = error.empty() && splitPackage(package, folder, chunks, error);
    std::fclose(package);
    if (!split) {
        removeChunks(folder, chunks);
        std::fprintf(stderr, "vesk-publish split: %s\n", error.c_str());
        return 1;
    }
    std::printf("chunks %" PRIu64 "\n", chunks);
    return 0;
}

const CommandRegistration registration({
    "split",
    "<package> <out-folder>",
    "cut a package into numbered 16 MiB chunk files 0, 1, 2 ... in an empty folder; prints the chunk count",
    runSplit,
});

}  // namespace

}  // namespace vesk::publish
