/*
 * Cuts a package file into numbered files of at most kChunkSize bytes. writeChunks measures the
 * opened file, derives the number and lengths of the chunks from that one size, and lets copyChunk
 * read on from where the last chunk stopped. A failure or an interruption undoes all chunks begun.
 */
#include "tools/publish/PackageChunks.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tools/publish/PackageFileWriter.h"

namespace vesk::publish {

namespace {

constexpr std::size_t kIoBufferSize = 1048576;

std::string systemError() { return std::strerror(errno); }

// Copies length bytes from in to the new file path.
bool copyChunk(std::FILE* in, const std::string& path, std::uint64_t length, std::vector<unsigned char>& buffer,
               std::string& error) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) {
        error = "cannot create " + path + ": " + systemError();
        return false;
    }
    bool ok = true;
    while (ok && length > 0) {
        // Looked at before each block of at most 1 MiB, so a signal is noticed within a full
        // chunk, which takes 16 rounds.
        if (writingInterrupted) {
            error = "interrupted";
            ok = false;
            break;
        }
        const std::size_t want = length < buffer.size() ? static_cast<std::size_t>(length) : buffer.size();
        const std::size_t got = std::fread(buffer.data(), 1, want, in);
        if (got != want) {
            error = "the package ended early while it was being cut into chunks";
            ok = false;
        } else if (std::fwrite(buffer.data(), 1, got, out) != got) {
            error = "cannot write " + path + ": " + systemError();
            ok = false;
        }
        length -= got;
    }
    // fclose writes out what is still buffered, so a full disk may show only here. An earlier
    // error keeps its own text.
    if (std::fclose(out) != 0 && ok) {
        error = "cannot write " + path + ": " + systemError();
        ok = false;
    }
    return ok;
}

}  // namespace

std::uint64_t chunkCount(std::uint64_t packageSize) {
    // Rounds up without adding to packageSize, which could overflow: 33554433 bytes give 2 whole
    // chunks and 1 byte over, so 3.
    return packageSize / kChunkSize + (packageSize % kChunkSize != 0 ? 1 : 0);
}

std::uint64_t chunkLength(std::uint64_t packageSize, std::uint64_t index) {
    const std::uint64_t start = index * kChunkSize;
    // For 33554433 bytes, chunk 2 starts at 33554432 and has length 1; chunk 3 would start past
    // the end and has length 0.
    if (start >= packageSize) return 0;
    const std::uint64_t left = packageSize - start;
    return left < kChunkSize ? left : kChunkSize;
}

std::string chunkPath(const std::string& folder, std::uint64_t index) { return folder + "/" + std::to_string(index); }

bool writeChunks(const std::string& packagePath, const std::string& folder, std::uint64_t& chunks, std::string& error) {
    chunks = 0;
    std::FILE* in = std::fopen(packagePath.c_str(), "rb");
    if (!in) {
        error = "cannot read " + packagePath + ": " + systemError();
        return false;
    }
    // The size comes from the file actually opened.
    bool ok = std::fseek(in, 0, SEEK_END) == 0;
    const off_t size = ok ? ftello(in) : -1;
    ok = ok && size >= 0 && std::fseek(in, 0, SEEK_SET) == 0;
    if (!ok) error = "cannot read " + packagePath + ": " + systemError();
    std::vector<unsigned char> buffer(kIoBufferSize);
    // An empty package gives no chunks and still succeeds.
    const std::uint64_t total = ok ? static_cast<std::uint64_t>(size) : 0;
    const std::uint64_t count = chunkCount(total);
    for (std::uint64_t i = 0; ok && i < count; ++i) {
        ok = copyChunk(in, chunkPath(folder, i), chunkLength(total, i), buffer, error);
        // Counted even when the copy failed, so that the cleanup below also removes the chunk that
        // was cut short.
        chunks = i + 1;
    }
    std::fclose(in);
    if (!ok) {
        for (std::uint64_t i = 0; i < chunks; ++i) std::remove(chunkPath(folder, i).c_str());
        chunks = 0;
    }
    return ok;
}

}  // namespace vesk::publish
