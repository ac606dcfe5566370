#pragma once
// Signing a manifest body and explaining why a manifest does not verify.
#include <string>
#include <vector>

#include "tools/publish/SigningKeys.h"

namespace vesk::publish {

// A body the hub can use once signed: it starts with the line "VESKHUB1",
// every line ends in LF (no CR anywhere), no line is already a "sig" line,
// and it names its site. Otherwise false with the first problem in error.
bool checkManifestBody(const std::string& body, std::string& error);

// body, then "sig", TAB, the Ed25519 signature of body as 128 lower-case hex
// digits, and LF.
std::string signManifestBody(const std::string& body, const SecretKey& key);

// body signed by each key in turn: one "sig" line per key, each signing
// everything before it, so the last key's line comes last. During a key
// rotation the old key goes last: hubs that know only it read only the last line.
constexpr std::size_t kMaxSigningKeys = 4;  // a hub tries no more lines than it can afford
std::string signManifestLayers(const std::string& body, const std::vector<SecretKey>& keys);

// For each "sig" line of text, first to last: the index in keys of the key
// whose signature it holds, or -1 when none of them verifies it.
std::vector<long> signatureLineKeys(const std::string& text, const std::vector<PublicKey>& keys);

// One line per "sig" line of text naming the key of keys that verifies it
// ("sig line 1 of 2: verified by key <hex>"); none when there is one line
// and one key.
std::vector<std::string> signatureLineNotes(const std::string& text, const std::vector<PublicKey>& keys);

// Why a verified manifest without a serial line is refused.
extern const char* const kNoSerialReason;

// The body of a signed part: the text before its first "sig" line (a
// manifest signed by several keys holds the earlier sig lines in it).
std::string bodyBeforeSignatures(const std::string& signedPart);

// Why text does not verify with key, following the hub's own checks in order.
std::string verifyFailureReason(const std::string& text, const PublicKey& key);

}  // namespace vesk::publish
