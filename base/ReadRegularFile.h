#pragma once
// Reading a file whole, with care for what may lie under its name: the one
// reader of whole files, for the hub's small records and the tools' inputs.
//
// Contract of readRegularFile(path, limit, links):
// - The name is opened without blocking (O_NONBLOCK) and, unless links is
//   LinkRule::follow (a tool's input, which its user may name through a
//   link), without following a link (O_NOFOLLOW): a FIFO, a device or a link
//   planted under the name is never waited on or read through.
// - Only a regular file is read (checked on the open descriptor, so nothing
//   put in its place meanwhile is read either).
// - At most limit bytes: a larger file, or one that grows past limit while it
//   is read, is refused without its content. A file of exactly limit bytes is
//   read whole. The bytes are kept as they are, NUL bytes included.
// - Every failure has its kind; the content is then empty. size is the
//   file's size when it was opened (also when it is refused as too large: a
//   size within the limit then tells a file that grew while it was read);
//   systemError is the system's error number where it gave one (EISDIR for
//   a folder, ELOOP for a link not followed), for a tool's message.
// - The bytes are read into the content and nowhere else, so a reader of a
//   secret that wipes the content leaves no copy behind.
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

// How a link under the name is taken.
enum class LinkRule { refuse, follow };

struct FileContent {
    ReadFailure failure = ReadFailure::none;
    std::string bytes;
    std::uint64_t size = 0;
    int systemError = 0;
    bool ok() const { return failure == ReadFailure::none; }
};

[[nodiscard]] FileContent readRegularFile(const std::string& path, std::uint64_t limit,
                                          LinkRule links = LinkRule::refuse);

}  // namespace vesk
