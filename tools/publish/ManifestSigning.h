#pragma once
// Signing a manifest body and explaining why a manifest does not verify.
#include <string>

#include "tools/publish/SigningKeys.h"

namespace vesk::publish {

// A body the hub can use once signed: it starts with the line "VESKHUB1",
// every line ends in LF (no CR anywhere), no line is already a "sig" line,
// and it names its site. Otherwise false with the first problem in error.
bool checkManifestBody(const std::string& body, std::string& error);

// body, then "sig", TAB, the Ed25519 signature of body as 128 lower-case hex
// digits, and LF.
std::string signManifestBody(const std::string& body, const SecretKey& key);

// Why text does not verify with key, following the hub's own checks in order.
std::string verifyFailureReason(const std::string& text, const PublicKey& key);

}  // namespace vesk::publish
