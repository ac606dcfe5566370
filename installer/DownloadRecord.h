#pragma once
// The record that lets a chunked download outlive the hub: a closed plug-in,
// a power cut or a failed transfer keeps the chunks already on the drive, and
// the next install of the same package goes on from the first missing one.
//
// Files, beside the plug-in folders:
//   <folder>.dl          the download itself (installer/DownloadFile.h)
//   <folder>.dl.rec      its record, named by downloadRecordPath()
//   <folder>.dl.rec.new  a record being written; never read, removed at start-up
//
// The record is a short text of seven lines, each ending in "\n":
//   vesk-download 1
//   url <the package URL the chunks were fetched from>
//   size <the package size in bytes, decimal>
//   fingerprint <the fingerprint the manifest gave>
//   chunk <the chunk size in bytes, decimal>
//   whole <how many chunks, from the first, are whole on the drive>
//   check <BLAKE2b-512 of the six lines above, in hex>
//
// Contract:
// - A record names only chunks that were written and synced before it was
//   written: the .dl is synced first, then the record is replaced by
//   replaceFileDurably (installer/ReplaceFileDurably.h). A power cut leaves
//   the old record or the new one, never a mix.
// - A record is read only as a regular file of at most 16384 bytes
//   (base/ReadRegularFile.h): a link, a FIFO or a folder under its name is
//   no record. It is valid only when every line is exactly as above: numbers in
//   plain decimal (no sign, no leading zero, no overflow), "whole" at most
//   the package's chunk count, and the check matching. Anything else (a torn,
//   edited or foreign file, another format) reads as no record.
// - A download goes on from its record only when URL, size, fingerprint and
//   chunk size all equal the package asked for now, and the .dl holds at
//   least the whole chunks and at most the package size (bytes past the
//   whole chunks are a chunk cut short, and are dropped).
// - Removing a download removes the record first, then the .dl, so a crash
//   between the two leaves a .dl without record, which start-up removes.
#include <cstdint>
#include <string>

namespace vesk {

struct DownloadRecord {
    std::string url;
    std::uint64_t size = 0;
    std::string fingerprint;
    std::uint64_t chunkSize = 0;
    std::uint64_t wholeChunks = 0;
};

// downloadPath followed by ".rec".
std::string downloadRecordPath(const std::string& downloadPath);

// The record's text, and back. parse answers false for anything not valid.
std::string formatDownloadRecord(const DownloadRecord& record);
[[nodiscard]] bool parseDownloadRecord(const std::string& text, DownloadRecord& record);

// The package's chunk count (0 for an empty package or no chunk size).
std::uint64_t chunkCount(const DownloadRecord& record);
// Bytes of the whole chunks.
std::uint64_t wholeBytes(const DownloadRecord& record);
// Same URL, size, fingerprint and chunk size.
bool sameDownload(const DownloadRecord& kept, const DownloadRecord& wanted);

// Atomic replacement, as above. False when any step failed; the old record
// (or none) is then what stays.
[[nodiscard]] bool writeDownloadRecord(const std::string& recordPath, const DownloadRecord& record);
// False when there is no valid record at recordPath.
[[nodiscard]] bool readDownloadRecord(const std::string& recordPath, DownloadRecord& record);
// Removes the record and a temporary one left beside it. True when none is left.
[[nodiscard]] bool removeDownloadRecord(const std::string& recordPath);

// Keeps one download's record up to date as its chunks reach the drive.
class DownloadRecordKeeper {
public:
    // record.wholeChunks is what is on the drive now (and recorded, when above 0).
    DownloadRecordKeeper(std::string recordPath, DownloadRecord record);
    // Writes the record when wholeChunks is more than it names. False when
    // that write failed: the download goes on, only less of it is kept.
    [[nodiscard]] bool update(std::uint64_t wholeChunks);
    // The chunks the record on the drive names (0: none written).
    std::uint64_t recorded() const { return recorded_; }

private:
    std::string path_;
    DownloadRecord record_;
    std::uint64_t recorded_;
};

}  // namespace vesk
