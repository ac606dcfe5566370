#pragma once
// The file a download streams into, beside the plug-in folders.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "base/Crypto.h"

namespace vesk {

// Creates path afresh for writing: whatever has the name (a link planted
// there, a hard link, a file left by a killed download) is unlinked first and
// never followed or truncated. The file is locked while it is open, so that a
// clean-up elsewhere leaves a download in progress alone. Null on failure.
std::FILE* createDownloadFile(const std::string& path);

// Removes path when it is a left-over download (or a link): a file that no
// download holds open. True when it went.
[[nodiscard]] bool removeStaleDownload(const std::string& path);

// Removes a download kept for later and its record (record first), unless a
// download in progress holds it. True when neither is left.
[[nodiscard]] bool removeKeptDownload(const std::string& downloadPath);

// Owns one download file for the length of a download: open and locked from
// create() or resume() until close(), remove() or the end of the object, on
// every way out, exceptions included. Unless keep() was called, the file is
// removed at the end (a download that stopped before anything of it was
// worth keeping); a kept file stays for the next install to go on with.
class DownloadFile {
public:
    explicit DownloadFile(std::string path) : path_(std::move(path)) {}
    ~DownloadFile();
    DownloadFile(const DownloadFile&) = delete;
    DownloadFile& operator=(const DownloadFile&) = delete;

    // A new, empty file (createDownloadFile).
    [[nodiscard]] bool create();
    // Opens the file left by an earlier download to go on with it: it must be
    // a regular file (no link), nobody else's download, and hold between
    // keptBytes and largestBytes bytes. Its first keptBytes bytes are fed to
    // hash, what lies after them is cut off, and writing goes on at the end.
    // stopped is asked between pieces; answering true ends the reading.
    // False, with nothing changed on the drive, when any of this fails.
    [[nodiscard]] bool resume(std::uint64_t keptBytes, std::uint64_t largestBytes, Blake2bStream& hash,
                              const std::function<bool()>& stopped);

    std::FILE* file() const { return file_; }
    const std::string& path() const { return path_; }
    // Closes the file (which unlocks it); true when the close succeeded.
    [[nodiscard]] bool close();
    // From any thread (the chunk writer's included).
    void keep() { keep_.store(true, std::memory_order_release); }
    bool kept() const { return keep_.load(std::memory_order_acquire); }
    // Closes and removes the file now, kept or not.
    void remove();

private:
    std::string path_;
    std::FILE* file_ = nullptr;
    std::atomic<bool> keep_{false};
    // Set once this object opened the file: another download's file is never removed.
    bool owned_ = false;
};

}  // namespace vesk
