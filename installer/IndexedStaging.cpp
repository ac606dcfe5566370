/*
 * Splits a package into pieces in package order, settles for each whether its bytes are kept,
 * copied from the installed version or fetched, and builds the staged files from them. plan() has
 * to run first, since it fills the piece list the other methods walk. take() copies the reused
 * pieces that lie before a fetched one, so copying keeps step with the download. Both kinds of
 * bytes go through writeAt(), which holds one file open and feeds the running fingerprint.
 * finish() comes before fingerprint() and swapIn(), as it copies what is left and closes the last
 * file.
 */
#include "installer/IndexedStaging.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "base/StopSignal.h"
#include "installer/FileHelpers.h"
#include "installer/PackageFormat.h"
#include "installer/PackageWriter.h"

namespace vesk {

namespace {

// Bounds both the memory a read takes and the bytes read between two looks at the stop signal:
// 2500000 bytes go as 1048576, 1048576 and 402848.
constexpr std::size_t kReadPiece = 1048576;

// Hashes length bytes of the file at path from offset on; false when fewer are there.
bool hashRegion(const std::string& path, std::uint64_t offset, std::uint64_t length, Digest512& digest,
                const StopSignal* stop) {
    // A stop, a file that cannot be opened and a short read all answer false and leave digest
    // untouched, so a caller that must tell a stop apart asks the signal itself. A length of 0
    // gives the hash of no bytes, provided the file opens.
    OwnedFile file(std::fopen(path.c_str(), "rb"));
    if (!file || ::fseeko(file.get(), static_cast<off_t>(offset), SEEK_SET) != 0) return false;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(length, kReadPiece)));
    Blake2bStream stream;
    for (std::uint64_t done = 0; done < length;) {
        if (stopRequested(stop)) return false;
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, kReadPiece));
        if (std::fread(buffer.data(), 1, piece, file.get()) != piece) return false;
        stream.update(buffer.data(), piece);
        done += piece;
    }
    digest = stream.finish();
    return true;
}

// Every regular file below folder, by its path relative to it, with its length.
void collectFiles(const std::string& folder, std::multimap<std::uint64_t, std::string>& files) {
    // Keyed by length so that plan() can find every candidate for an entry without reading a file;
    // several files may share one length, hence the multimap.
    visitTree(folder, [&files](const std::string&, const std::string& relative, const struct stat& info) {
        if (S_ISREG(info.st_mode)) files.emplace(static_cast<std::uint64_t>(info.st_size), relative);
    });
}

// Removes every name below folder but the folders and the files in keep
// (by relative path): links and strays of a kept staging never reach a version.
void removeAllBut(const std::string& folder, const std::map<std::string, bool>& keep) {
    // Folders are in the visit too, but unlink fails on a directory, which is how they stay
    // without a test. The result is ignored for that reason.
    visitTree(folder, [&keep](const std::string& path, const std::string& relative, const struct stat&) {
        if (!keep.count(relative)) ::unlink(path.c_str());
    });
}

}  // namespace

// The index is held by reference and the pieces point at hashes inside it, so it must outlive this
// object and stay unchanged.
IndexedStaging::IndexedStaging(const PackageIndex& index, InstallFolders folders, std::string installedFolder)
    : index_(index), folders_(std::move(folders)), installed_(std::move(installedFolder)) {}

IndexedStaging::~IndexedStaging() {
    // Closed before the tree goes, so no handle is left on a removed file. After a failed
    // closeOpen() the pointer is already null and nothing is closed twice.
    if (open_) std::fclose(open_);
    if (!handedOver_) removeTree(folders_.staging);
}

// Pieces count from the start of their entry's data, fetched ranges from the start of the package:
// offset 4096 in an entry whose data begins at 200 is package byte 4296.
std::uint64_t IndexedStaging::packageOffset(const Piece& piece) const {
    return index_.entries[piece.entry].dataOffset + piece.offset;
}

// Each installed file is hashed whole at most once with success, however many entries have its
// length. Null means unreadable or stopped and is not remembered, so a later call tries again. The
// pointer stays good as hashes_ grows, because a map does not move its elements.
const Digest512* IndexedStaging::wholeHash(const std::string& path, std::uint64_t length, const StopSignal* stop) {
    auto found = hashes_.find(path);
    if (found == hashes_.end()) {
        Digest512 digest{};
        if (!hashRegion(installed_ + "/" + path, 0, length, digest, stop)) return nullptr;
        found = hashes_.emplace(path, digest).first;
    }
    return &found->second;
}

bool IndexedStaging::blockMatches(const std::string& path, std::uint64_t offset, std::uint64_t length,
                                  const Digest512& hash) {
    // No stop signal is passed on, so a block once begun is read to its end; plan() notices the
    // stop at the next entry or on its return.
    Digest512 digest{};
    return hashRegion(installed_ + "/" + path, offset, length, digest, nullptr) && digest == hash;
}

std::vector<bool> IndexedStaging::keepStagedEntries(const StopSignal* stop) {
    std::vector<bool> kept(index_.entries.size(), false);
    std::multimap<std::uint64_t, std::string> staged;
    collectFiles(folders_.staging, staged);
    std::map<std::string, std::uint64_t> lengthOf;
    // Turned round to path first, as entries are looked up by path here.
    for (const auto& file : staged) lengthOf[file.second] = file.first;
    std::map<std::string, bool> keepFile;
    for (std::size_t e = 0; e < index_.entries.size(); ++e) {
        const IndexEntry& entry = index_.entries[e];
        const auto found = lengthOf.find(entry.path);
        // The length costs no read, so it is compared first and only files that could match are
        // hashed.
        if (found == lengthOf.end() || found->second != entry.dataLength) continue;
        Digest512 digest{};
        kept[e] =
            hashRegion(folders_.staging + "/" + entry.path, 0, entry.dataLength, digest, stop) && digest == entry.hash;
        if (kept[e]) keepFile[entry.path] = true;
    }
    // Runs after every entry was judged, since a file not yet in keepFile would be taken for a
    // stray and removed.
    removeAllBut(folders_.staging, keepFile);
    return kept;
}

bool IndexedStaging::plan(InstallFailure& failure, const StopSignal* stop, bool keepStaged) {
    std::vector<bool> kept(index_.entries.size(), false);
    // Without a staging folder to go on with, even a keepStaged call falls through to clearing and
    // starts fresh.
    if (keepStaged && isDirectory(folders_.staging))
        kept = keepStagedEntries(stop);
    else if (!clearStaging(folders_)) {
        failure = InstallFailure{InstallFault::cannotCreateFolder, folders_.staging, ""};
        return false;
    }
    // A stop leaves failure as it was, so on false the caller has to look at the signal to tell a
    // stop from a folder that could not be cleared.
    if (stopRequested(stop)) return false;
    if (isDirectory(installed_)) collectFiles(installed_, byLength_);
    std::map<std::string, std::uint64_t> lengthOf;
    for (const auto& file : byLength_) lengthOf[file.second] = file.first;
    created_.assign(index_.entries.size(), false);
    for (std::size_t e = 0; e < index_.entries.size(); ++e) {
        if (stopRequested(stop)) return false;
        const IndexEntry& entry = index_.entries[e];
        if (kept[e]) {
            // A kept entry becomes one finished piece even when the index lists blocks for it,
            // because its whole hash was just checked. Marking it created keeps writeAt() from
            // making the file anew.
            Piece piece;
            piece.entry = e;
            piece.length = entry.dataLength;
            piece.hash = &entry.hash;
            piece.state = State::done;
            pieces_.push_back(std::move(piece));
            created_[e] = true;
            tally_.kept += entry.dataLength;
            continue;
        }
        // By content: the file at the entry's path first, then any of its length.
        std::string whole;
        const auto samePath = lengthOf.find(entry.path);
        // The likeliest match goes first: when the file at the same path is unchanged, no other
        // file of that length is read.
        if (samePath != lengthOf.end() && samePath->second == entry.dataLength) {
            const Digest512* hash = wholeHash(entry.path, entry.dataLength, stop);
            if (hash && *hash == entry.hash) whole = entry.path;
        }
        // Stops at the first match. Files hashed for an earlier entry come from the cache, so many
        // entries of one length do not read the same files over and over.
        for (auto [at, end] = byLength_.equal_range(entry.dataLength); whole.empty() && at != end; ++at) {
            const Digest512* hash = wholeHash(at->second, entry.dataLength, stop);
            if (hash && *hash == entry.hash) whole = at->second;
        }
        if (entry.blocks.empty()) {
            Piece piece;
            piece.entry = e;
            piece.length = entry.dataLength;
            piece.hash = &entry.hash;
            // Nothing to fetch or copy, so it counts as done at once; created_ is still false,
            // which makes settleBefore() write the empty file when it gets there.
            if (entry.dataLength == 0) {
                piece.state = State::done;
            } else if (!whole.empty()) {
                piece.state = State::reuse;
                piece.source = whole;
            }
            pieces_.push_back(std::move(piece));
            continue;
        }
        // Zero when no file is at the path, so that no block with bytes in it can fit below.
        const std::uint64_t pathLength = samePath == lengthOf.end() ? 0 : samePath->second;
        for (std::uint64_t b = 0; b < entry.blocks.size(); ++b) {
            Piece piece;
            piece.entry = e;
            piece.offset = b * index_.blockSize;
            piece.length = indexBlockLength(entry, index_.blockSize, b);
            piece.hash = &entry.blocks[b];
            piece.sourceOffset = piece.offset;
            // With a whole match every block is copied from that file at its own offset, wherever
            // the file lies. Otherwise a block must lie fully inside the old file before it is
            // hashed: one at 8 with length 4 fits a file of 12 bytes, not one of 11.
            if (!whole.empty()) {
                piece.state = State::reuse;
                piece.source = whole;
            } else if (piece.offset + piece.length <= pathLength &&
                       blockMatches(entry.path, piece.offset, piece.length, *piece.hash)) {
                piece.state = State::reuse;
                piece.source = entry.path;
            }
            pieces_.push_back(std::move(piece));
        }
    }
    // A stop during the last entry makes its hashes fail and its pieces look missing, so such a
    // plan is not passed off as a good one.
    return !stopRequested(stop);
}

// Follows the order of pieces_ and does not join neighbours: two missing blocks side by side give
// two ranges. A piece partly received is listed with its full length.
std::vector<ByteRange> IndexedStaging::missing() const {
    std::vector<ByteRange> ranges;
    for (const Piece& piece : pieces_)
        if (piece.state == State::missing) ranges.push_back(ByteRange{packageOffset(piece), piece.length});
    return ranges;
}

std::uint64_t IndexedStaging::missingBytes() const {
    std::uint64_t bytes = 0;
    for (const Piece& piece : pieces_)
        if (piece.state == State::missing) bytes += piece.length;
    return bytes;
}

bool IndexedStaging::closeOpen(InstallFailure& failure) {
    if (!open_) return true;
    // Cleared before the close, so that a failed close leaves nothing for the destructor to close
    // again. Buffered bytes may reach the drive no sooner than here, hence the drive fault.
    std::FILE* file = open_;
    open_ = nullptr;
    if (closeStagedFile(file)) return true;
    failure = InstallFailure{InstallFault::driveFull, index_.entries[openEntry_].path, ""};
    return false;
}

bool IndexedStaging::writeAt(std::size_t entry, std::uint64_t position, const std::uint8_t* data, std::size_t length,
                             InstallFailure& failure) {
    // Moving to another entry closes the one before, so a late write error of that earlier file
    // can surface here, under its own path.
    if (!open_ || openEntry_ != entry) {
        if (!closeOpen(failure)) return false;
        // The first write makes the file; later ones open it with "r+b", which keeps the pieces
        // already in it, where a mode that truncates would lose them.
        if (!created_[entry]) {
            open_ = openStagedFile(folders_, index_.entries[entry].path, failure);
            created_[entry] = open_ != nullptr;
        } else {
            // A piece fetched again after its file was done with.
            open_ = std::fopen((folders_.staging + "/" + index_.entries[entry].path).c_str(), "r+b");
            if (!open_) failure = InstallFailure{InstallFault::cannotWriteEntry, index_.entries[entry].path, ""};
        }
        if (!open_) return false;
        openEntry_ = entry;
        openPosition_ = 0;
    }
    // Writes that follow on from each other need no seek. One further on, past a piece still
    // missing, leaves a gap that the fetched piece fills later.
    if (position != openPosition_ && ::fseeko(open_, static_cast<off_t>(position), SEEK_SET) != 0) {
        failure = InstallFailure{InstallFault::driveFull, index_.entries[entry].path, ""};
        return false;
    }
    openPosition_ = position;
    // An empty entry comes with null data and length 0: its file is opened and nothing is written.
    if (length > 0 && std::fwrite(data, 1, length, open_) != length) {
        failure = InstallFailure{InstallFault::driveFull, index_.entries[entry].path, ""};
        return false;
    }
    // Fed after the write succeeded, so the running fingerprint holds no bytes that the write
    // refused.
    stream(entry, position, data, length);
    openPosition_ += length;
    tally_.written += length;
    return true;
}

bool IndexedStaging::copyReused(Piece& piece, InstallFailure& failure) {
    OwnedFile source(std::fopen((installed_ + "/" + piece.source).c_str(), "rb"));
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(piece.length));
    const bool read = source && ::fseeko(source.get(), static_cast<off_t>(piece.sourceOffset), SEEK_SET) == 0 &&
                      std::fread(bytes.data(), 1, bytes.size(), source.get()) == bytes.size();
    Blake2bStream stream;
    // Hashes the very bytes in memory that are written below, so a change to the installed file
    // after this read cannot slip in between check and copy.
    stream.update(bytes.data(), bytes.size());
    if (!read || stream.finish() != *piece.hash) {
        // Changed since it was planned: fetched instead.
        piece.state = State::missing;
        wrong_.push_back(ByteRange{packageOffset(piece), piece.length});
        // True, because the drive did not fail: the piece now waits in wrong_ for the caller to
        // fetch it.
        return true;
    }
    if (!writeAt(piece.entry, piece.offset, bytes.data(), bytes.size(), failure)) return false;
    piece.state = State::done;
    tally_.reused += piece.length;
    return true;
}

bool IndexedStaging::settleBefore(std::uint64_t offset, InstallFailure& failure) {
    // settled_ only moves forward. Missing pieces are passed as well, so being settled does not
    // mean being done; complete() checks the states separately. On a failed write it stays put at
    // that piece.
    while (settled_ < pieces_.size() && packageOffset(pieces_[settled_]) < offset) {
        Piece& piece = pieces_[settled_];
        if (piece.state == State::reuse && !copyReused(piece, failure)) return false;
        // An empty entry is made as it is passed.
        if (piece.length == 0 && !created_[piece.entry] && !writeAt(piece.entry, 0, nullptr, 0, failure)) return false;
        ++settled_;
    }
    return true;
}

bool IndexedStaging::take(std::uint64_t offset, const std::uint8_t* data, std::size_t length, InstallFailure& failure) {
    tally_.fetched += length;
    const std::uint64_t end = offset + length;
    // The first piece that ends after offset.
    auto at = std::upper_bound(pieces_.begin(), pieces_.end(), offset, [this](std::uint64_t value, const Piece& p) {
        return value < packageOffset(p) + p.length;
    });
    for (; at != pieces_.end() && packageOffset(*at) < end; ++at) {
        Piece& piece = *at;
        if (piece.state != State::missing) continue;
        // Say a piece starts at 80, is 60 long and has 20 bytes: it waits for byte 100. A call
        // with 50 bytes from 90 on gives first 100, skip 10 and count 40, which completes it. A
        // call starting at 110 would leave a hole and is dropped.
        const std::uint64_t first = packageOffset(piece) + piece.received;
        if (first < offset || first >= end) continue;  // not the next byte this piece waits for
        // Earlier reused pieces are written first; otherwise the bytes would arrive out of package
        // order and the fingerprint would have to be read back from the drive.
        if (!settleBefore(packageOffset(piece), failure)) return false;
        const std::size_t skip = static_cast<std::size_t>(first - offset);
        const std::size_t count =
            static_cast<std::size_t>(std::min<std::uint64_t>(piece.length - piece.received, end - first));
        if (!writeAt(piece.entry, piece.offset + piece.received, data + skip, count, failure)) return false;
        piece.stream.update(data + skip, count);
        piece.received += count;
        if (piece.received < piece.length) continue;
        if (piece.stream.finish() == *piece.hash) {
            piece.state = State::done;
        } else {
            // Begins again from its first byte with a fresh hash, since there is no telling which
            // part was bad. The state is still missing, so take() accepts the range again.
            piece.received = 0;
            piece.stream = Blake2bStream();
            wrong_.push_back(ByteRange{packageOffset(piece), piece.length});
            inOrder_ = false;  // its bytes were fed as they came
        }
    }
    return true;
}

std::vector<ByteRange> IndexedStaging::takeWrong() {
    std::vector<ByteRange> wrong;
    // The swap leaves wrong_ empty, so each range is handed out once, and complete() can turn true
    // after the refetch.
    wrong.swap(wrong_);
    return wrong;
}

// No piece starts at or after UINT64_MAX, so all get settled. A reused piece can still turn out
// changed here, so takeWrong() is worth asking afterwards; once those ranges are taken, a second
// finish() closes the reopened file.
bool IndexedStaging::finish(InstallFailure& failure) { return settleBefore(UINT64_MAX, failure) && closeOpen(failure); }

bool IndexedStaging::complete() const {
    if (settled_ < pieces_.size() || !wrong_.empty()) return false;
    for (const Piece& piece : pieces_)
        if (piece.state != State::done) return false;
    return true;
}

void IndexedStaging::streamHeadersUpTo(std::size_t entry) {
    std::vector<std::uint8_t> header;
    if (!packageHeaderStreamed_) {
        appendPackageHeader(header, static_cast<std::uint32_t>(index_.entries.size()));
        packageHeaderStreamed_ = true;
    }
    // With entries of 3, 0 and 5 bytes, the first write to the third checks the hash of the first,
    // adds the second's header, checks its hash of no bytes, then adds the third's header and
    // stops. An entry not fully fed stops the walk early, which the caller sees by streamEntry_.
    while (streamEntry_ <= entry && streamEntry_ < index_.entries.size()) {
        const IndexEntry& at = index_.entries[streamEntry_];
        if (!headerStreamed_) {
            appendEntryHeader(header, at.path, at.dataLength);
            headerStreamed_ = true;
        }
        // An entry whose data is all fed is checked and left behind.
        if (streamOffset_ < at.dataLength || streamEntry_ == entry) break;
        if (entryHash_.finish() != at.hash) entryWrong_ = true;
        entryHash_ = Blake2bStream();
        ++streamEntry_;
        streamOffset_ = 0;
        headerStreamed_ = false;
    }
    if (!header.empty()) packageHash_.update(header.data(), header.size());
}

void IndexedStaging::stream(std::size_t entry, std::uint64_t offset, const std::uint8_t* data, std::size_t length) {
    if (!inOrder_) return;
    streamHeadersUpTo(entry);
    // A skipped or kept piece shows up here as a gap. Hashing cannot go back, so one miss ends it
    // for good and fingerprint() reads the files instead.
    if (streamEntry_ != entry || streamOffset_ != offset) {
        inOrder_ = false;
        return;
    }
    if (length == 0) return;
    entryHash_.update(data, length);
    packageHash_.update(data, length);
    streamOffset_ += length;
}

bool IndexedStaging::fingerprint(std::string& hex, const StopSignal* stop) {
    if (inOrder_) {
        // Past the last entry: its check, and the headers of empty ones at the end.
        streamHeadersUpTo(index_.entries.size());
        // Short of the end when some entry never passed through writeAt(), such as one kept from
        // an earlier install; the files are then read back below.
        if (inOrder_ && streamEntry_ == index_.entries.size()) {
            if (entryWrong_) return false;
            hex = toHex(packageHash_.finish());
            return true;
        }
    }
    // Builds the same byte sequence as the running hash: package header, then each entry's header
    // and data. The files are opened anew, so finish() must have closed the last one, or its
    // buffered bytes would be absent.
    Blake2bStream package;
    std::vector<std::uint8_t> header;
    appendPackageHeader(header, static_cast<std::uint32_t>(index_.entries.size()));
    package.update(header.data(), header.size());
    std::vector<std::uint8_t> buffer(kReadPiece);
    for (const IndexEntry& entry : index_.entries) {
        header.clear();
        appendEntryHeader(header, entry.path, entry.dataLength);
        package.update(header.data(), header.size());
        OwnedFile file(std::fopen((folders_.staging + "/" + entry.path).c_str(), "rb"));
        if (!file) return false;
        Blake2bStream own;
        for (std::uint64_t done = 0; done < entry.dataLength;) {
            if (stopRequested(stop)) return false;
            const std::size_t piece =
                static_cast<std::size_t>(std::min<std::uint64_t>(entry.dataLength - done, kReadPiece));
            if (std::fread(buffer.data(), 1, piece, file.get()) != piece) return false;
            own.update(buffer.data(), piece);
            package.update(buffer.data(), piece);
            done += piece;
        }
        // Nothing after the entry's data.
        if (std::fgetc(file.get()) != EOF || own.finish() != entry.hash) return false;
    }
    hex = toHex(package.finish());
    return true;
}

// Pieces are not settled here, nor complete() or fingerprint() consulted, so the caller has to do
// both before.
bool IndexedStaging::swapIn(BeforeSwap* beforeSwap, InstallFailure& failure, const StopSignal* stop) {
    handedOver_ = true;  // the swap moves it in or removes it
    return swapInStaging(folders_, beforeSwap, failure, stop);
}

}  // namespace vesk
