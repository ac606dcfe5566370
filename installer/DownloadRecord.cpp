/*
 * Keeps a download's progress as a small text file: a header, five "key value" lines and a check
 * line hashing all before it. Reading reverses formatting strictly, accepting only that order of
 * lines with nothing after them, and fills the caller's record only once every test has passed.
 * The keeper rewrites the whole file each time the count of whole chunks grows. The two size
 * functions turn that count into a position in the download.
 */
#include "installer/DownloadRecord.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/Crypto.h"
#include "base/Decimal.h"
#include "base/ReadRegularFile.h"
#include "installer/ReplaceFileDurably.h"

namespace vesk {

namespace {

// The parser compares this line exactly, so changing it makes existing records unreadable.
constexpr const char* kHeader = "vesk-download 1";
// Far more than any real record; a larger file is not one.
constexpr std::size_t kLargestRecord = 16384;

std::string checkOf(const std::string& lines) { return toHex(blake2b512(lines.data(), lines.size())); }

// Cuts one "key value\n" line off text at position; false when the line is
// not there or not whole.
bool takeLine(const std::string& text, std::size_t& position, const char* key, std::string& value) {
    // For "size 10\n" at position 0, end is 7, value becomes "10" and position moves to 8. A line
    // that does not match leaves position where it was.
    const std::size_t end = text.find('\n', position);
    if (end == std::string::npos) return false;
    const std::string line = text.substr(position, end - position);
    const std::string prefix = std::string(key) + " ";
    if (line.compare(0, prefix.size(), prefix) != 0) return false;
    value = line.substr(prefix.size());
    position = end + 1;
    return true;
}

// The record writes its numbers canonically: a leading zero means it was not written by us.
bool readDecimal(const std::string& text, std::uint64_t& value) {
    // "0" passes, "007" does not.
    if (text.size() > 1 && text[0] == '0') return false;
    return parseDecimal(text, value);
}

}  // namespace

std::string downloadRecordPath(const std::string& downloadPath) { return downloadPath + ".rec"; }

std::string formatDownloadRecord(const DownloadRecord& record) {
    // The order of these lines must match the takeLine calls in parseDownloadRecord.
    const std::string lines = std::string(kHeader) + "\n" + "url " + record.url + "\n" + "size " +
                              std::to_string(record.size) + "\n" + "fingerprint " + record.fingerprint + "\n" +
                              "chunk " + std::to_string(record.chunkSize) + "\n" + "whole " +
                              std::to_string(record.wholeChunks) + "\n";
    return lines + "check " + checkOf(lines) + "\n";
}

bool parseDownloadRecord(const std::string& text, DownloadRecord& record) {
    const std::string header = std::string(kHeader) + "\n";
    if (text.compare(0, header.size(), header) != 0) return false;
    std::size_t position = header.size();
    DownloadRecord read;
    std::string size, chunk, whole, check;
    if (!takeLine(text, position, "url", read.url) || !takeLine(text, position, "size", size) ||
        !takeLine(text, position, "fingerprint", read.fingerprint) || !takeLine(text, position, "chunk", chunk) ||
        !takeLine(text, position, "whole", whole))
        return false;
    // Everything up to and including the line break of "whole", the same bytes
    // formatDownloadRecord hashed.
    const std::string lines = text.substr(0, position);
    if (!takeLine(text, position, "check", check) || position != text.size()) return false;
    if (check != checkOf(lines)) return false;
    if (read.url.empty() || read.fingerprint.empty()) return false;
    if (!readDecimal(size, read.size) || !readDecimal(chunk, read.chunkSize) || !readDecimal(whole, read.wholeChunks))
        return false;
    // An empty download has no chunks, so only a count of 0 is accepted for it.
    if (read.chunkSize == 0 || read.wholeChunks > chunkCount(read)) return false;
    record = std::move(read);
    return true;
}

std::uint64_t chunkCount(const DownloadRecord& record) {
    if (record.chunkSize == 0) return 0;
    // Rounds up without first adding to size, which could overflow: size 10 in chunks of 4 gives 2
    // + 1 = 3.
    return record.size / record.chunkSize + (record.size % record.chunkSize != 0 ? 1 : 0);
}

std::uint64_t wholeBytes(const DownloadRecord& record) {
    if (record.chunkSize == 0 || record.wholeChunks == 0) return 0;
    // The last chunk may be short: with size 10 and chunks of 4, three whole chunks are 10 bytes,
    // not 12, and two are 8. Below the full count the product stays under size, so it cannot
    // overflow.
    if (record.wholeChunks >= chunkCount(record)) return record.size;
    return record.wholeChunks * record.chunkSize;
}

bool sameDownload(const DownloadRecord& kept, const DownloadRecord& wanted) {
    // wholeChunks is left out, since it tells how far a download got, not which one it is.
    return kept.url == wanted.url && kept.size == wanted.size && kept.fingerprint == wanted.fingerprint &&
           kept.chunkSize == wanted.chunkSize;
}

bool writeDownloadRecord(const std::string& recordPath, const DownloadRecord& record) {
    // A line break inside a field would make another record of it.
    if (record.url.find('\n') != std::string::npos || record.fingerprint.find('\n') != std::string::npos) return false;
    std::string error;
    return replaceFileDurably(recordPath, formatDownloadRecord(record), error);
}

bool readDownloadRecord(const std::string& recordPath, DownloadRecord& record) {
    const FileContent text = readRegularFile(recordPath, kLargestRecord);
    return text.ok() && parseDownloadRecord(text.bytes, record);
}

// Also clears a staged copy left beside the record. A record that was never there counts as
// removed, and the final lstat confirms that the name is free.
bool removeDownloadRecord(const std::string& recordPath) {
    ::unlink((recordPath + kStagedFileSuffix).c_str());
    struct stat info {};
    return (::unlink(recordPath.c_str()) == 0 || errno == ENOENT) && ::lstat(recordPath.c_str(), &info) != 0;
}

// Nothing is written here; the record's own count is taken as already on the drive.
DownloadRecordKeeper::DownloadRecordKeeper(std::string recordPath, DownloadRecord record)
    : path_(std::move(recordPath)), record_(std::move(record)), recorded_(record_.wholeChunks) {}

bool DownloadRecordKeeper::update(std::uint64_t wholeChunks) {
    // Starting from 3, update(3) writes nothing and answers true.
    if (wholeChunks <= recorded_) return true;
    record_.wholeChunks = wholeChunks;
    // After a failed write recorded_ keeps the old count, so calling again with the same or a
    // larger one tries the write again.
    if (!writeDownloadRecord(path_, record_)) return false;
    recorded_ = wholeChunks;
    return true;
}

}  // namespace vesk
