#pragma once
// Making what was written reach the medium. FAT and exFAT drives may write a
// rename before the data of the files it names, so a power cut right after an
// install could otherwise leave a torn folder where a complete one stood.
#include <string>

namespace vesk {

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

}  // namespace vesk
