#pragma once
// A package with an index (installer/PackageIndex.h) unpacked straight into
// its staging folder, without the package itself ever being written: each
// piece of an entry (a block of a long entry, else the whole entry) is either
// copied from the installed version or taken as its bytes are fetched, and
// is checked against its hash before it counts.
//
// Contract:
// - plan() reads only: a piece is reused when the installed folder holds its
//   bytes, found by content (a file of the entry's length and hash, at any
//   path: a moved file too) or, for a long entry, as a block of the file at
//   the entry's path at the same place with the block's hash. Everything
//   else is missing() and must be fetched.
// - Bytes are written in package order, each staged file from its start to
//   its end, the reused pieces copied as the bytes before them arrive (a
//   piece fetched again after it was found wrong is the one exception). A
//   reused piece is hashed again as it is copied; one that no longer matches
//   (the user edited it since) turns missing, as a fetched piece that does
//   not match its hash does: both are handed out by takeWrong().
// - fingerprint() answers the BLAKE2b-512 of the package the staged files
//   make (header, each entry's path and length, its data) and checks every
//   entry's own hash on the way: worked out as the bytes were written when
//   they all were, once each, in package order (a fresh install, an update
//   without surprises), else by reading the staged files back.
// - A staging folder kept from an install of the same package cut short is
//   gone on with: plan(keepStaged) keeps each staged file that has its
//   entry's length and hash (every one read and hashed again) and removes
//   everything else of it first.
// - The staging folder is removed on destruction unless swapIn() took it or
//   keep() keeps it for the next install.
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "base/Crypto.h"
#include "catalogue/RangePlan.h"
#include "installer/InstallFailure.h"
#include "installer/PackageIndex.h"
#include "installer/StagingSwap.h"

namespace vesk {

class StopSignal;

// What an install of this kind did with the package's bytes.
struct IndexedTally {
    std::uint64_t kept = 0;     // staged by an install cut short, and right
    std::uint64_t reused = 0;   // copied from the installed version
    std::uint64_t fetched = 0;  // taken from the server, gaps and wrong pieces included
    std::uint64_t written = 0;  // written to the drive
};

class IndexedStaging {
public:
    IndexedStaging(const PackageIndex& index, InstallFolders folders, std::string installedFolder);
    ~IndexedStaging();
    IndexedStaging(const IndexedStaging&) = delete;
    IndexedStaging& operator=(const IndexedStaging&) = delete;

    // Clears the staging folder and plans every piece, as above. False when
    // the staging cannot be cleared (failure says so) or a stop came.
    [[nodiscard]] bool plan(InstallFailure& failure, const StopSignal* stop, bool keepStaged = false);
    // The package ranges still to fetch, ascending.
    std::vector<ByteRange> missing() const;
    // Bytes still to fetch.
    std::uint64_t missingBytes() const;
    // Package bytes from offset on, ascending across calls (a range from
    // takeWrong() excepted); bytes no missing piece wants are dropped. False
    // when the drive did not take them (failure says so).
    [[nodiscard]] bool take(std::uint64_t offset, const std::uint8_t* data, std::size_t length,
                            InstallFailure& failure);
    // The ranges of pieces found wrong since the last call; missing again.
    std::vector<ByteRange> takeWrong();
    // Copies the reused pieces not yet copied and closes the files. False on
    // a write that failed (failure says so).
    [[nodiscard]] bool finish(InstallFailure& failure);
    // Every piece is in place and right.
    bool complete() const;
    // As above; false when a staged file cannot be read or an entry's hash
    // does not match (the index lied about it).
    [[nodiscard]] bool fingerprint(std::string& hex, const StopSignal* stop);
    // Swaps the staged version in (installer/StagingSwap.h).
    [[nodiscard]] bool swapIn(BeforeSwap* beforeSwap, InstallFailure& failure, const StopSignal* stop);

    // Leaves the staging folder on the drive for the next install.
    void keep() { handedOver_ = true; }

    const IndexedTally& tally() const { return tally_; }

private:
    enum class State { missing, reuse, done };
    struct Piece {
        std::size_t entry = 0;
        std::uint64_t offset = 0;  // within the entry's data
        std::uint64_t length = 0;
        const Digest512* hash = nullptr;
        State state = State::missing;
        std::string source;  // reuse: the installed file (relative path)
        std::uint64_t sourceOffset = 0;
        std::uint64_t received = 0;  // missing: bytes taken so far
        Blake2bStream stream;
    };

    std::uint64_t packageOffset(const Piece& piece) const;
    const Digest512* wholeHash(const std::string& path, std::uint64_t length, const StopSignal* stop);
    bool blockMatches(const std::string& path, std::uint64_t offset, std::uint64_t length, const Digest512& hash);
    bool settleBefore(std::uint64_t offset, InstallFailure& failure);
    bool copyReused(Piece& piece, InstallFailure& failure);
    bool writeAt(std::size_t entry, std::uint64_t position, const std::uint8_t* data, std::size_t length,
                 InstallFailure& failure);
    bool closeOpen(InstallFailure& failure);
    // Feeds bytes written at offset of entry to the package's fingerprint,
    // when they are the next in package order; else it is read back later.
    void stream(std::size_t entry, std::uint64_t offset, const std::uint8_t* data, std::size_t length);
    // Feeds the headers up to entry's data (the package's, and those of the empty entries before).
    void streamHeadersUpTo(std::size_t entry);
    // The entries whose staged files are whole and right; all else of the staging removed.
    std::vector<bool> keepStagedEntries(const StopSignal* stop);

    const PackageIndex& index_;
    InstallFolders folders_;
    std::string installed_;
    std::vector<Piece> pieces_;
    // The installed files by length, and the whole hashes worked out so far.
    std::multimap<std::uint64_t, std::string> byLength_;
    std::map<std::string, Digest512> hashes_;
    std::vector<bool> created_;  // per entry: its staged file was made
    std::size_t settled_ = 0;    // pieces before this one are copied or passed
    std::vector<ByteRange> wrong_;
    std::FILE* open_ = nullptr;
    std::size_t openEntry_ = 0;
    std::uint64_t openPosition_ = 0;
    bool handedOver_ = false;
    // The fingerprint as written: the package so far, the entry being
    // written, and where the next byte in package order belongs.
    Blake2bStream packageHash_;
    Blake2bStream entryHash_;
    bool inOrder_ = true;
    bool entryWrong_ = false;
    std::size_t streamEntry_ = 0;
    std::uint64_t streamOffset_ = 0;
    bool headerStreamed_ = false;  // the package header, and streamEntry_'s own
    bool packageHeaderStreamed_ = false;
    IndexedTally tally_;
};

}  // namespace vesk
