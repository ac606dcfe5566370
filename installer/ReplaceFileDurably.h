#pragma once
// Writing a small file (a record, a mark) so that a power cut leaves the old
// one or the new one, and nothing planted under its name is written through.
//
// Contract of replaceFileDurably(path, content, error):
// 1. The new content is staged beside the target, at path + kStagedFileSuffix.
//    A stage left by a killed run is removed first (unlinked: a link there is
//    removed, never followed), and the stage is created with
//    O_CREAT|O_EXCL|O_NOFOLLOW: whatever appears under its name meanwhile
//    makes the write fail instead of being written into.
// 2. The content is written whole and synced to the medium.
// 3. The stage is renamed over the target: whatever was there (the old file,
//    a link, a FIFO) is replaced, never written through. A folder under the
//    target's name is not replaced: the write fails.
// 4. The folder that holds the target is synced, so the rename is on the
//    medium too.
// The file gets 0666 less the umask, as any new file does; the overload with
// mode gives it exactly mode, whatever the umask (a file others must read).
// True only when every step succeeded. Otherwise false with the reason in
// error (the system's word for it, or "cannot sync"), no stage is left, and
// the target is what it was unless the rename was done and only the folder's
// sync failed.
#include <string>

namespace vesk {

extern const char* const kStagedFileSuffix;  // ".new"

[[nodiscard]] bool replaceFileDurably(const std::string& path, const std::string& content, std::string& error);
[[nodiscard]] bool replaceFileDurably(const std::string& path, const std::string& content, unsigned mode,
                                      std::string& error);

// Writes all of bytes to an open descriptor, again after EINTR; false when
// the system took less.
[[nodiscard]] bool writeAllBytes(int descriptor, const std::string& bytes);

}  // namespace vesk
