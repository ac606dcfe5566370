#pragma once
// How vesk-publish writes its outputs: into a temporary beside the target,
// renamed into place only when complete, so an interrupted or failed command
// never leaves a truncated output under the final name nor destroys what was
// there. An existing output is replaced only when the maker says --force, and
// never when it is not a regular file (a device such as /dev/full, a link).
#include <string>
#include <vector>

namespace vesk::publish {

// What an output is; --force replaces only an earlier output of the same kind.
enum class OutputKind { package, signedManifest, chunkFolder, catalogueTree };

// Something a command reads: the path and what it is ("the secret key file").
struct InputPlace {
    std::string path;
    std::string what;
};

// Refuses an output that is, holds or lies inside one of the inputs, whatever
// --force says: writing it would destroy what the command reads. Compared by
// device and inode along the folders above each, not by spelling, so links,
// "..", and other names of the same place are seen through.
bool checkOutputSparesInputs(const std::string& output, const std::vector<InputPlace>& inputs, std::string& error);

// Installs the handler for Ctrl-C and SIGTERM that makes writers stop
// (see writingInterrupted); a second signal ends the program at once.
void stopWritingOnInterruption();
// For a command that only reads (verify, list): Ctrl-C and SIGTERM end it at
// once, saying that nothing was changed.
void endReadingOnInterruption(const char* command);
// After an interruption: when the output was put in place (finished), says
// that it stands and answers (the command ends with status 0); otherwise
// says that nothing was written and ends the program by the same signal.
void endIfInterrupted(const char* command, bool finished, const std::string& output);

// A file target: absent, or (with force) an earlier output of kind, which
// is then named on stderr as the one replaced.
bool checkOutputFile(const std::string& path, bool force, OutputKind kind, std::string& error);
// A new empty file path + ".tmp-XXXXXX" (mode 0644).
bool createTemporaryFile(const std::string& path, std::string& temporary, std::string& error);
// Renames temporary over path after checking path again; removes temporary on failure.
bool commitTemporaryFile(const std::string& temporary, const std::string& path, bool force, OutputKind kind,
                         std::string& error);

// A folder target: absent or empty, or (with force) an earlier output of
// kind, which is then named on stderr as the one replaced.
bool checkOutputFolder(const std::string& path, bool force, OutputKind kind, std::string& error);
// Puts the finished folder temporary at path; an existing folder there is
// replaced only with force. Removes temporary on failure.
bool commitTemporaryFolder(const std::string& temporary, const std::string& path, bool force, OutputKind kind,
                           std::string& error);

}  // namespace vesk::publish
