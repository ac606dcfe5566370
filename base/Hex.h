#pragma once
// Hex text of bytes, both ways: fingerprints, keys and signatures are all
// written as hex.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vesk {

// Lower-case hex, two digits per byte, high digit first.
std::string toHex(const std::uint8_t* bytes, std::size_t length);

// Even-length hex (either case) into bytes; false for anything else.
[[nodiscard]] bool decodeHex(const std::string& text, std::vector<std::uint8_t>& bytes);

// Exactly byteCount bytes of hex (either case), as lower case; false, with
// lower untouched, for anything else. Keys are compared in this spelling.
[[nodiscard]] bool lowerCaseHex(const std::string& text, std::size_t byteCount, std::string& lower);

}  // namespace vesk
