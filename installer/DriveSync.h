#pragma once
// Making what was written reach the medium. FAT and exFAT drives may write a
// rename before the data of the files it names, so a power cut right after an
// install could otherwise leave a torn folder where a complete one stood.
#include <cstdint>
#include <string>

namespace vesk {

class StopSignal;

// Flushes every pending write of the file system that holds path (syncfs).
[[nodiscard]] bool syncDrive(const std::string& path);
// Flushes a folder's own entries: names created, renamed or removed in it.
[[nodiscard]] bool syncFolder(const std::string& path);
// Flushes the data of an open file, given its descriptor.
[[nodiscard]] bool syncFile(int descriptor);
// Starts writing a file's data to the medium without waiting for it: a
// later sync then waits for less. Only a hint; nothing fails when the
// system cannot take it.
void startWriteBack(int descriptor);

// Keeps what a long write of one file leaves for later to a few MiB: each
// time a piece more is written, its write-back starts and the piece before
// it is waited for. A sync or a close after the write (some file systems
// write a file back when it is closed) then waits for a few MiB at most,
// where it would otherwise wait for the whole file, and the drive streams
// all along. Only hints: nothing fails when the system cannot take them.
class WriteBehind {
public:
    // from: where the write begins in the file.
    explicit WriteBehind(int descriptor, std::uint64_t from = 0)
        : descriptor_(descriptor), started_(from), waited_(from) {}
    // The file is written (and handed to the system) up to end.
    void wrote(std::uint64_t end);

private:
    int descriptor_;
    std::uint64_t started_;  // write-back started up to here
    std::uint64_t waited_;   // and waited for up to here
};

// What a sync that looks at a stop came to.
enum class [[nodiscard]] SyncOutcome{synced, stopped, failed};

// Makes bytes begin..end of an open file durable a few MiB at a time, the
// stop looked at between pieces, so a sync of a large file written to a slow
// drive (an SD card writes some 20 MB/s) never holds up a stop for long;
// the file's own data sync follows the last piece.
SyncOutcome syncFileRange(int descriptor, std::uint64_t begin, std::uint64_t end, const StopSignal* stop);
// Writes the data of every file of a tree just written (links not followed)
// out to the medium and waits for it, a few MiB at a time, the stop looked
// at between pieces: a syncDrive after it is left with the names and little
// else to write, so the long wait of a sync happens here, where a stop ends
// it. Something that cannot be looked at fails it.
SyncOutcome writeOutTree(const std::string& path, const StopSignal* stop);

}  // namespace vesk
