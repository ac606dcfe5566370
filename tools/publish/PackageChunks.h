#pragma once
// The numbered chunk files the hub fetches for a package whose URL ends in
// "/": chunk i holds bytes i x 16 MiB up to the next 16 MiB or the end.
#include <cstdint>
#include <string>

namespace vesk::publish {

constexpr std::uint64_t kChunkSize = 16777216;

// How many chunks a package of this size has (0 for an empty package).
std::uint64_t chunkCount(std::uint64_t packageSize);
// The length of chunk index: 16 MiB for all but the last.
std::uint64_t chunkLength(std::uint64_t packageSize, std::uint64_t index);
// folder + "/" + index in decimal, as the hub asks for it.
std::string chunkPath(const std::string& folder, std::uint64_t index);

// Copies the package file into chunk files 0, 1, 2 ... in folder (which must
// exist). On failure the chunks written so far are removed.
[[nodiscard]] bool writeChunks(const std::string& packagePath, const std::string& folder, std::uint64_t& chunks,
                               std::string& error);

}  // namespace vesk::publish
