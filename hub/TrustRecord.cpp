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
    std::string lower;
    return lowerCaseHex(text, 32, lower) && lower == text;
}

}  // namespace

std::string formatTrustRecord(const TrustRecord& record) {
    std::string text;
    if (record.hasSerial) text += "serial\t" + std::to_string(record.serial) + "\n";
    for (const std::string& key : record.retiredKeys) text += "retired\t" + key + "\n";
    return text;
}

TrustRecord parseTrustRecord(const std::string& text) {
    TrustRecord record;
    for (const std::string& line : splitFields(text, '\n')) {
        const std::vector<std::string> fields = splitFields(line, '\t');
        if (fields.size() != 2) continue;
        std::uint64_t serial = 0;
        if (fields[0] == "serial" && parseDecimal(fields[1], serial)) {
            if (!record.hasSerial || serial > record.serial) record.serial = serial;
            record.hasSerial = true;
        } else if (fields[0] == "retired" && isKeyHex(fields[1]) && !isRetired(record, fields[1])) {
            record.retiredKeys.push_back(fields[1]);
        }
    }
    return record;
}

TrustRecord readTrustRecord(const std::string& hubFolder) {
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
    TrustRecord merged = readTrustRecord(hubFolder);
    mergeTrustRecord(merged, record);
    return replaceFileDurably(trustRecordPath(hubFolder), formatTrustRecord(merged), error);
}

bool mergeTrustRecord(TrustRecord& into, const TrustRecord& from) {
    bool changed = false;
    if (from.hasSerial && (!into.hasSerial || from.serial > into.serial)) {
        into.hasSerial = true;
        into.serial = from.serial;
        changed = true;
    }
    for (const std::string& key : from.retiredKeys) {
        if (isRetired(into, key)) continue;
        into.retiredKeys.push_back(key);
        changed = true;
    }
    return changed;
}

TrustRecord trustTaught(const Manifest& manifest, std::size_t verifyingKey, const std::vector<std::string>& keyHex) {
    TrustRecord taught;
    taught.hasSerial = manifest.hasSerial;
    taught.serial = manifest.serial;
    for (const std::string& retiredKey : manifest.retiredKeys)
        for (std::size_t k = 0; k < verifyingKey && k < keyHex.size(); ++k)
            if (keyHex[k] == retiredKey && !isRetired(taught, retiredKey)) taught.retiredKeys.push_back(retiredKey);
    return taught;
}

bool isRetired(const TrustRecord& record, const std::string& keyHex) {
    for (const std::string& key : record.retiredKeys)
        if (key == keyHex) return true;
    return false;
}

}  // namespace vesk
