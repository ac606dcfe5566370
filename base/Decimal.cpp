/*
 * Reads a text as an unsigned 64-bit number.
 */
#include "base/Decimal.h"

namespace vesk {

bool parseDecimal(const std::string& text, std::uint64_t& value) {
    if (text.empty() || text.size() > 20) return false;
    std::uint64_t result = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, which could wrap: 18446744073709551615 passes,
        // 18446744073709551616 does not.
        if (result > (UINT64_MAX - digit) / 10) return false;
        result = result * 10 + digit;
    }
    value = result;
    return true;
}

}  // namespace vesk
