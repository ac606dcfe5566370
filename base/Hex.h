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
bool decodeHex(const std::string& text, std::vector<std::uint8_t>& bytes);

}  // namespace vesk
