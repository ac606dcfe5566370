#pragma once
#include <string>
#include <utility>

namespace vesk {

constexpr std::size_t kDisplayTextLength = 31;

// Splits a message over the two 31-character lines "info" and "info2",
// preferring a blank at position 10 to 31 as the cut.
std::pair<std::string, std::string> splitInfoText(const std::string& text);

}  // namespace vesk
