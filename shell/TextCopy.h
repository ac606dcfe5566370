#pragma once
// Texts handed to the host: at most N characters, then a NUL (N + 1 bytes at most).
#include <cstddef>
#include <string>

namespace mpc {

inline void copyText(char* destination, const char* text, std::size_t maxCharacters) {
    std::size_t i = 0;
    if (text != nullptr)
        for (; i < maxCharacters && text[i] != '\0'; ++i) destination[i] = text[i];
    destination[i] = '\0';
}

inline void copyText(char* destination, const std::string& text, std::size_t maxCharacters) {
    copyText(destination, text.c_str(), maxCharacters);
}

}  // namespace mpc
