#pragma once
// Whole-file writes for the signing commands (reads: InputFiles.h; a file
// replaced on its own: installer/ReplaceFileDurably.h).
#include <string>

namespace vesk::publish {

// Writes content into the existing file path (a temporary beside the
// target, see OutputFiles.h), flushed to the disk.
[[nodiscard]] bool writeWholeFile(const std::string& path, const std::string& content, std::string& error);

}  // namespace vesk::publish
