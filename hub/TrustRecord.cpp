/*
 * Keeps what verified catalogues teach as a small text record, and works out from it the serial a
 * catalogue must reach and whether a key is retired. trustTaught draws a partial record from one
 * manifest; mergeTrustRecord folds it into a fuller one, and writeTrustRecord does that with the
 * file's content before replacing it. Merging only raises serials and adds retired keys, so
 * nothing learnt is lost whichever record comes first.
 */
#include "hub/TrustRecord.h"

#include <mutex>

#include "base/Decimal.h"
#include "base/Hex.h"
#include "base/ReadRegularFile.h"
#include "base/SplitFields.h"
#include "installer/ReplaceFileDurably.h"

namespace vesk {

const char* const kTrustRecordName = "catalogue-trust.txt";

std::string trustRecordPath(const std::string& hubFolder) { return hubFolder + "/" + kTrustRecordName; }

namespace {

// 64 lower-case hex digits: the one spelling the record is written in.
bool isKeyHex(const std::string& text) {
    // 32 bytes make the 64 digits. Keys are compared as plain strings below, so a second spelling
    // of one key would pass for another key.
    std::string lower;
    return lowerCaseHex(text, 32, lower) && lower == text;
}

// The pointer leads into the vector: a later push_back may leave it dangling.
KeySerial* findKeySerial(std::vector<KeySerial>& serials, const std::string& key) {
    for (KeySerial& entry : serials)
        if (entry.key == key) return &entry;
    return nullptr;
}

// Keeps the higher serial for key; true when serials changed.
bool raiseKeySerial(std::vector<KeySerial>& serials, const std::string& key, std::uint64_t serial) {
    KeySerial* entry = findKeySerial(serials, key);
    if (entry == nullptr) {
        serials.push_back(KeySerial{key, serial});
        return true;
    }
    // An equal serial is no change: with 7 held, 7 and 5 return false, 8 is stored.
    if (serial <= entry->serial) return false;
    entry->serial = serial;
    return true;
}

}  // namespace

std::string formatTrustRecord(const TrustRecord& record) {
    std::string text;
    if (record.hasSerial) text += "serial\t" + std::to_string(record.serial) + "\n";
    for (const KeySerial& entry : record.keySerials)
        text += "serial\t" + std::to_string(entry.serial) + "\t" + entry.key + "\n";
    for (const std::string& key : record.retiredKeys) text += "retired\t" + key + "\n";
    return text;
}

TrustRecord parseTrustRecord(const std::string& text) {
    TrustRecord record;
    for (const std::string& line : splitFields(text, '\n')) {
        const std::vector<std::string> fields = splitFields(line, '\t');
        std::uint64_t serial = 0;
        // A three-field line with a bad key fails here and is dropped by the size test below, so
        // it never counts as an unnamed serial.
        if (fields.size() == 3 && fields[0] == "serial" && parseDecimal(fields[1], serial) && isKeyHex(fields[2])) {
            raiseKeySerial(record.keySerials, fields[2], serial);
            continue;
        }
        if (fields.size() != 2) continue;
        if (fields[0] == "serial" && parseDecimal(fields[1], serial)) {
            // Repeated lines keep the highest: 5 then 3 leaves 5.
            if (!record.hasSerial || serial > record.serial) record.serial = serial;
            record.hasSerial = true;
        } else if (fields[0] == "retired" && isKeyHex(fields[1]) && !isRetired(record, fields[1])) {
            record.retiredKeys.push_back(fields[1]);
        }
    }
    return record;
}

TrustRecord readTrustRecord(const std::string& hubFolder) {
    // Without this an empty folder would give a path in the root directory.
    if (hubFolder.empty()) return TrustRecord{};
    // A few lines: anything much longer is not this hub's record.
    const FileContent text = readRegularFile(trustRecordPath(hubFolder), 65536);
    return parseTrustRecord(text.bytes);
}

bool writeTrustRecord(const std::string& hubFolder, const TrustRecord& record, std::string& error) {
    if (hubFolder.empty()) {
        error = "no hub folder";
        return false;
    }
    // Two hubs of one process may learn at once: one writes at a time, and
    // what the other already wrote is kept.
    static std::mutex writing;
    std::lock_guard<std::mutex> guard(writing);
    // Read under the lock, so that no other writer's lines fall between the read and the
    // replacement. With 12 on the drive and 9 in record, 12 stays; the caller's record is not
    // updated.
    TrustRecord merged = readTrustRecord(hubFolder);
    mergeTrustRecord(merged, record);
    return replaceFileDurably(trustRecordPath(hubFolder), formatTrustRecord(merged), error);
}

bool mergeTrustRecord(TrustRecord& into, const TrustRecord& from) {
    bool changed = false;
    // Testing hasSerial lets a first serial of 0 count as learnt.
    if (from.hasSerial && (!into.hasSerial || from.serial > into.serial)) {
        into.hasSerial = true;
        into.serial = from.serial;
        changed = true;
    }
    for (const KeySerial& entry : from.keySerials)
        if (raiseKeySerial(into.keySerials, entry.key, entry.serial)) changed = true;
    for (const std::string& key : from.retiredKeys) {
        if (isRetired(into, key)) continue;
        into.retiredKeys.push_back(key);
        changed = true;
    }
    return changed;
}

// With keys A, B, C and B verifying (index 1), "retire" lines for A, B and C retire A alone.
TrustRecord trustTaught(const Manifest& manifest, std::size_t verifyingKey, const std::vector<std::string>& keyHex) {
    TrustRecord taught;
    if (manifest.hasSerial && verifyingKey < keyHex.size())
        taught.keySerials.push_back(KeySerial{keyHex[verifyingKey], manifest.serial});
    for (const std::string& retiredKey : manifest.retiredKeys)
        for (std::size_t k = 0; k < verifyingKey && k < keyHex.size(); ++k)
            if (keyHex[k] == retiredKey && !isRetired(taught, retiredKey)) taught.retiredKeys.push_back(retiredKey);
    return taught;
}

// With keys A, B, C holding serials 90, 12 and 8, a catalogue verified by A must reach 90, by B 12
// and by C 8.
bool serialFloor(const TrustRecord& record, std::size_t verifyingKey, const std::vector<std::string>& keyHex,
                 std::uint64_t& floor) {
    bool binds = false;
    floor = 0;
    auto take = [&](std::uint64_t serial) {
        if (!binds || serial > floor) floor = serial;
        binds = true;
    };
    if (record.hasSerial && verifyingKey == 0) take(record.serial);
    // Keys the hub does not trust have no place in its list and bind nothing.
    for (std::size_t k = verifyingKey; k < keyHex.size(); ++k)
        for (const KeySerial& entry : record.keySerials)
            if (entry.key == keyHex[k]) take(entry.serial);
    return binds;
}

// An exact match, so keyHex must be in lower case like the stored keys.
bool isRetired(const TrustRecord& record, const std::string& keyHex) {
    for (const std::string& key : record.retiredKeys)
        if (key == keyHex) return true;
    return false;
}

}  // namespace vesk
