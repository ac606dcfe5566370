#pragma once
// What the hub learnt from the catalogues it verified and must not forget:
// the highest serial each key signed (an older catalogue served again is
// refused) and the signing keys the maker retired (never trusted again).
// Kept in the hub's folder as hubFolder/catalogue-trust.txt, lines of
// TAB-separated fields:
//   serial   <unsigned decimal>  <64 lower-case hex digits: the key that verified it>
//   serial   <unsigned decimal>          (written by hubs before keys were named)
//   retired  <64 lower-case hex digits>  (one line per key)
// Other lines are ignored; hubs before keys were named skip the three-field
// serial lines, so a record written here never holds them to a serial that
// a leaked key chose. The hub's own update leaves it where it is and never
// takes one from a release, as it does the terms record.
#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/Manifest.h"

namespace vesk {

// The highest serial of the catalogues one key verified.
struct KeySerial {
    std::string key;  // 64 lower-case hex digits
    std::uint64_t serial = 0;
};

struct TrustRecord {
    // A serial from a record that did not name its key: taken as set by the
    // oldest key the hub trusts, the one every such record's hub knew.
    bool hasSerial = false;
    std::uint64_t serial = 0;
    std::vector<KeySerial> keySerials;     // one per key, in the order learnt
    std::vector<std::string> retiredKeys;  // 64 lower-case hex digits each
};

extern const char* const kTrustRecordName;  // "catalogue-trust.txt"
std::string trustRecordPath(const std::string& hubFolder);

// The record as text, and back; a text that is not one gives what it holds
// of one (unknown or damaged lines left out).
std::string formatTrustRecord(const TrustRecord& record);
[[nodiscard]] TrustRecord parseTrustRecord(const std::string& text);

// The record on the drive; an empty one when there is none or it cannot be read.
[[nodiscard]] TrustRecord readTrustRecord(const std::string& hubFolder);
// Written beside its place, synced and renamed over it, so that a cut leaves
// the old record or the new one; what the record on the drive already holds
// is kept (another hub of the process may have written it). False with the
// reason.
[[nodiscard]] bool writeTrustRecord(const std::string& hubFolder, const TrustRecord& record, std::string& error);

// Takes what from holds into into: the higher serial of each key (and of
// the unnamed one), every retired key. True when into changed.
bool mergeTrustRecord(TrustRecord& into, const TrustRecord& from);
[[nodiscard]] bool isRetired(const TrustRecord& record, const std::string& keyHex);

// What a catalogue verified by keyHex[verifyingKey] teaches (keyHex: the
// hub's keys, oldest first, as 64 lower-case hex digits): its serial, as
// that key's, and
// the keys of its "retire" lines that come before the verifying key in the
// hub's list. Only a newer key retires an older one: a leaked old key must
// not retire its successor, and no catalogue retires its own signer.
[[nodiscard]] TrustRecord trustTaught(const Manifest& manifest, std::size_t verifyingKey,
                                      const std::vector<std::string>& keyHex);

// The serial a catalogue verified by keyHex[verifyingKey] must reach: the
// highest one set by that key or by a key later in the hub's list (the
// unnamed serial counting as the first key's). A key's serial never binds
// its successors: a leaked key that signs the highest serial there is cannot
// stop the next key's catalogue from retiring it. False when nothing binds it.
[[nodiscard]] bool serialFloor(const TrustRecord& record, std::size_t verifyingKey,
                               const std::vector<std::string>& keyHex, std::uint64_t& floor);

}  // namespace vesk
