#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vesk {

// True when text is a manifest signed with key; signedBody then holds the
// signed part (magic line and body lines, ending with the LF before "sig").
bool verifyManifest(const std::string& text, const std::array<std::uint8_t, 32>& key, std::string& signedBody);

}  // namespace vesk
