#pragma once
// Making what was written reach the medium. FAT and exFAT drives may write a
// rename before the data of the files it names, so a power cut right after an
// install could otherwise leave a torn folder where a complete one stood.
#include <cstdint>
#include <string>

namespace vesk {

class StopSignal;

// Flushes every pending write of the file system that holds path (syncfs).
bool syncDrive(const std::string& path);
// Flushes a folder's own entries: names created, renamed or removed in it.
bool syncFolder(const std::string& path);
// Flushes the data of an open file, given its descriptor.
bool syncFile(int descriptor);
// Starts writing a file's data to the medium without waiting for it: a
// later sync then waits for less. Only a hint; nothing fails when the
// system cannot take it.
void startWriteBack(int descriptor);

// What a sync that looks at a stop came to.
enum class SyncOutcome { synced, stopped, failed };

// Makes bytes begin..end of an open file durable a few MiB at a time, the
// stop looked at between pieces, so a sync of a large file written to a slow
// drive (an SD card writes some 20 MB/s) never holds up a stop for long;
// the file's own data sync follows the last piece.
SyncOutcome syncFileRange(int descriptor, std::uint64_t begin, std::uint64_t end, const StopSignal* stop);
// Every file of a tree (links not followed) in pieces as above, and each
// folder after what it holds: what syncDrive does for one tree alone, and
// stoppable between pieces. Something that cannot be synced fails it.
SyncOutcome syncTree(const std::string& path, const StopSignal* stop);

}  // namespace vesk
