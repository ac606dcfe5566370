#pragma once
// How vesk-publish opens what it is given to read. Every input is a regular
// file of a size that fits what it is: a device such as /dev/zero or a FIFO
// is refused at once (opened without blocking, so a FIFO with no writer does
// not hang the tool), and a file over its limit is refused with its size
// before any of it is read.
#include <cstddef>
#include <cstdint>
#include <string>

namespace vesk::publish {

// The limits of the inputs read whole.
constexpr std::uint64_t kMaxDescriptionBytes = 4194304;  // a catalogue description
constexpr std::uint64_t kMaxKeyFileBytes = 512;          // a secret or public key file
constexpr std::uint64_t kMaxPluginJsonBytes = 65536;     // what the hub reads of plugin.json

// Opens path for reading (close-on-exec, blocking reads); false with error
// ("X is not a regular file", "cannot read X: reason") otherwise. size is
// the file's size.
[[nodiscard]] bool openRegularFile(const std::string& path, int& fd, std::uint64_t& size, std::string& error);

// The whole of a regular file of at most limit bytes; what names the input
// in the refusal ("a manifest is at most 1048576 bytes").
[[nodiscard]] bool readLimitedFile(const std::string& path, std::uint64_t limit, const std::string& what,
                                   std::string& content, std::string& error);

}  // namespace vesk::publish
