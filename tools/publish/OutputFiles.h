#pragma once
// How vesk-publish writes its outputs: into a temporary beside the target,
// renamed into place only when complete, so an interrupted or failed command
// never leaves a truncated output under the final name nor destroys what was
// there. An existing output is replaced only when the maker says --force, and
// never when it is not a regular file (a device such as /dev/full, a link).
#include <string>

namespace vesk::publish {

// Installs the handler for Ctrl-C and SIGTERM that makes writers stop
// (see writingInterrupted); a second signal ends the program at once.
void stopWritingOnInterruption();
// After an interruption: says so and ends the program by the same signal.
void endIfInterrupted(const char* command);

// A file target: absent, or (with force) an existing regular file.
bool checkOutputFile(const std::string& path, bool force, std::string& error);
// A new empty file path + ".tmp-XXXXXX" (mode 0644).
bool createTemporaryFile(const std::string& path, std::string& temporary, std::string& error);
// Renames temporary over path after checking path again; removes temporary on failure.
bool commitTemporaryFile(const std::string& temporary, const std::string& path, bool force, std::string& error);

// A folder target: absent or empty, or (with force) an existing folder.
bool checkOutputFolder(const std::string& path, bool force, std::string& error);
// Puts the finished folder temporary at path; an existing folder there is
// replaced only with force. Removes temporary on failure.
bool commitTemporaryFolder(const std::string& temporary, const std::string& path, bool force, std::string& error);

}  // namespace vesk::publish
