/*
 * Turns bytes into hex text and back, and brings hex text to lower case. Both readers judge each
 * character with hexValue, whose -1 marks anything that is not a hex digit.
 */
#include "base/Hex.h"

namespace vesk {

namespace {
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

std::string toHex(const std::uint8_t* bytes, std::size_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string text(length * 2, '0');
    for (std::size_t i = 0; i < length; ++i) {
        // The high four bits come first: 0xa5 gives "a", then "5".
        text[2 * i] = digits[bytes[i] >> 4];
        text[2 * i + 1] = digits[bytes[i] & 0x0f];
    }
    return text;
}

bool decodeHex(const std::string& text, std::vector<std::uint8_t>& bytes) {
    if (text.size() % 2 != 0) return false;
    bytes.clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = hexValue(text[i]);
        const int low = hexValue(text[i + 1]);
        // The pairs before a bad digit stay in bytes, so its content counts only when the answer
        // is true.
        if (high < 0 || low < 0) return false;
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return true;
}

bool lowerCaseHex(const std::string& text, std::size_t byteCount, std::string& lower) {
    if (text.size() != 2 * byteCount) return false;
    std::string result = text;
    for (char& c : result) {
        if (hexValue(c) < 0) return false;
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    }
    lower = result;
    return true;
}

}  // namespace vesk
