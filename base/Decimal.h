#pragma once
// Unsigned decimal numbers written by us or by the maker: digits only.
#include <cstdint>
#include <string>

namespace vesk {

// True when text is 1 to 20 decimal digits (no sign, no blank) whose value
// fits in 64 bits; value then holds it. Leading zeros are accepted; callers
// that write numbers canonically refuse them themselves.
[[nodiscard]] bool parseDecimal(const std::string& text, std::uint64_t& value);

}  // namespace vesk
