// vesk-publish split: a package cut into the numbered 16 MiB chunks that the
// hub fetches from a package URL ending in "/".
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/Paths.h"
#include "installer/FileHelpers.h"
#include "installer/PackageFormat.h"
#include "tools/publish/CommandOptions.h"
#include "tools/publish/Commands.h"
#include "tools/publish/InputFiles.h"
#include "tools/publish/OutputFiles.h"
#include "tools/publish/PackageFileWriter.h"

namespace vesk::publish {

namespace {

// A whole multiple of the buffer size, so a full chunk normally takes 16 reads of 1 MiB.
constexpr std::uint64_t kChunkSize = 16777216;
constexpr std::size_t kIoBufferSize = 1048576;

// Never asks for more than the chunk has left, so no byte of the next chunk is read early. Zero
// when the chunk is full.
std::size_t nextRead(std::uint64_t leftInChunk, std::size_t bufferSize) {
    return leftInChunk < bufferSize ? static_cast<std::size_t>(leftInChunk) : bufferSize;
}

// Writes chunk files 0, 1, 2 ... into folder; error says what failed.
bool splitPackage(std::FILE* package, const std::string& folder, std::uint64_t& chunks, std::string& error) {
    std::vector<unsigned char> buffer(kIoBufferSize);
    chunks = 0;
    for (;;) {
        // Polled here and before each write, so an interruption is noticed within about one buffer
        // of work.
        if (writingInterrupted) {
            error = "interrupted";
            return false;
        }
        // The first piece is read before its chunk file is created, so a package of exactly 32 MiB
        // gives files 0 and 1 and no empty file 2.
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
            if (writingInterrupted || std::fwrite(buffer.data(), 1, got, out) != got) {
                ok = false;
                break;
            }
            written += got;
            // With the chunk full this asks for 0 bytes and gets 0, which ends the inner loop just
            // as the end of the package does. A 20 MiB package gives chunks of 16 and 4 MiB.
            got = std::fread(buffer.data(), 1, nextRead(kChunkSize - written, buffer.size()), package);
        }
        // fclose comes first in the condition so that the file is closed even after a failed
        // write. Its own result counts because buffered data may only be written out then.
        if (std::fclose(out) != 0 || !ok) {
            error = "cannot write " + chunkPath + ": " + std::strerror(errno);
            return false;
        }
    }
    // fread returns 0 for an error as well as at the end; without this test a package that could
    // be read only in part would pass as complete.
    if (std::ferror(package)) {
        error = "read error in the package";
        return false;
    }
    return true;
}

const std::set<std::string> kOptions = {"--force"};

void printUsage(FILE* out) {
    std::fprintf(out,
                 "usage: vesk-publish split [--force] <package> <out-folder>\n"
                 "\n"
                 "Cuts a package into numbered 16 MiB chunk files 0, 1, 2 ... as the hub fetches them\n"
                 "from a package URL ending in \"/\", and prints the chunk count. The chunks are written\n"
                 "into a folder beside <out-folder> and moved into place when complete; an existing\n"
                 "<out-folder> that is not empty is kept unless --force.\n\noptions:\n%s",
                 optionsUsage(kOptions).c_str());
}

// The chunks are made in a temporary folder that takes the final name only once all of them are
// written, so the hub's folder is never seen half filled.
int runSplit(const std::vector<std::string>& args) {
    CommandOptions options;
    const int ended = startCommand("split", args, kOptions, 2, printUsage, options);
    if (ended >= 0) return ended;
    std::string error;
    const std::string& packagePath = options.positional[0];
    // Trailing slashes are dropped because the temporary name is made by appending to this one:
    // "out/" would put it inside the folder instead of beside it. A lone "/" is kept.
    std::string folder = options.positional[1];
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    int fd = -1;
    std::uint64_t size = 0;
    if (!openRegularFile(packagePath, fd, size, error)) return reportFailure("split", error);
    // From here the stream owns the descriptor, and fclose closes both; only a failed fdopen
    // leaves it to be closed by hand.
    std::FILE* package = ::fdopen(fd, "rb");
    if (!package) {
        ::close(fd);
        return reportFailure("split", "cannot read " + packagePath + ": " + std::strerror(errno));
    }
    std::string temporary;
    char header[kPackageMagicLength] = {};
    const std::size_t headerBytes = std::fread(header, 1, sizeof header, package);
    // The last condition also rewinds the package, since the header has already been read and
    // chunk 0 must begin with it.
    if (headerBytes != sizeof header || std::memcmp(header, kPackageMagic, sizeof header) != 0 ||
        std::fseek(package, 0, SEEK_SET) != 0) {
        // Chunks of something else would be served as a package the hub then refuses.
        error = packagePath + ": not a package: " + (headerBytes != sizeof header ? "shorter than the " : "no ") +
                kPackageMagic + " header";
    } else if (!checkOutputSparesInputs(folder, {{packagePath, "the package"}}, error)) {
    } else if (!checkOutputFolder(folder, options.force, OutputKind::chunkFolder, error)) {
        // Chunks of another package left beside the new ones would be served as if they belonged to it.
    } else if (!makeFolders(parentFolderOrWorking(folder))) {
        error = "cannot create folder " + parentFolderOrWorking(folder);
    } else {
        // Placed beside the target, in the same parent folder, so that it can be moved into place
        // by renaming instead of copying.
        std::string pattern = folder + ".tmp-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (::mkdtemp(name.data())) {
            // mkdtemp creates the folder with mode 0700; it is opened to 0755 so that other users,
            // such as a web server's, can enter and list it.
            temporary = name.data();
            ::chmod(temporary.c_str(), 0755);
        } else {
            error = "cannot create folder beside " + folder + ": " + std::strerror(errno);
        }
    }
    // Each branch of the chain above that refuses leaves its reason in error, even those with an
    // empty body, so this one test catches them all.
    if (!error.empty()) {
        std::fclose(package);
        return reportFailure("split", error);
    }
    stopWritingOnInterruption();
    std::uint64_t chunks = 0;
    bool split = splitPackage(package, temporary, chunks, error);
    std::fclose(package);
    // A failed or interrupted split takes its partial chunks with it, and the commit below is then
    // skipped.
    if (!split) removeTree(temporary);
    split = split && commitTemporaryFolder(temporary, folder, options.force, OutputKind::chunkFolder, error);
    endIfInterrupted("split", split, folder);
    if (!split) return reportFailure("split", error);
    // Printed only once the folder is in place, so a script that reads a count can rely on the
    // chunks being there.
    std::printf("chunks %" PRIu64 "\n", chunks);
    return 0;
}

const CommandRegistration registration({
    "split",
    "[--force] <package> <out-folder>",
    "cut a package into numbered 16 MiB chunk files 0, 1, 2 ... in an empty folder; prints the chunk count",
    runSplit,
});

}  // namespace

}  // namespace vesk::publish
