#pragma once
// Whole-file writes for the signing commands (reads: InputFiles.h).
#include <cstddef>
#include <string>

namespace vesk::publish {

// Writes all size bytes to fd, again after EINTR; answers 0 or the errno
// that stopped it (EIO for a write that wrote nothing).
int writeAll(int fd, const char* data, std::size_t size);

// Writes content into the existing file path (a temporary beside the
// target, see OutputFiles.h), flushed to the disk.
bool writeWholeFile(const std::string& path, const std::string& content, std::string& error);

// Writes content to a new file beside path and renames it over path, so a
// failed write never leaves a half-written file under that name.
bool replaceWholeFile(const std::string& path, const std::string& content, std::string& error);

}  // namespace vesk::publish
