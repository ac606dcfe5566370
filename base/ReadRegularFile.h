#pragma once
// Reading a small file whole, with care for what may lie under its name.
//
// Contract of readRegularFile(path, limit):
// - The name is opened without following a link (O_NOFOLLOW) and without
//   blocking (O_NONBLOCK): a FIFO, a device or a link planted under the name
//   is never waited on or read through.
// - Only a regular file is read (checked on the open descriptor, so nothing
//   put in its place meanwhile is read either).
// - At most limit bytes: a larger file, or one that grows past limit while it
//   is read, is refused without its content. A file of exactly limit bytes is
//   read whole. The bytes are kept as they are, NUL bytes included.
// - Every failure has its kind; the content is then empty.
#include <cstdint>
#include <string>

namespace vesk {

enum class ReadFailure {
    none,
    missing,         // nothing under the name, or a folder on the way is missing
    notRegularFile,  // a link, a folder, a FIFO, a device or a socket
    tooLarge,        // more than the limit
    readError,       // no access, or the read itself failed
};

struct FileContent {
    ReadFailure failure = ReadFailure::none;
    std::string bytes;
    bool ok() const { return failure == ReadFailure::none; }
};

[[nodiscard]] FileContent readRegularFile(const std::string& path, std::uint64_t limit);

}  // namespace vesk
