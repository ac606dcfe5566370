#pragma once
#include <string>
#include <vector>

namespace vesk {

// Cuts text at every separator; empty pieces are kept, so a text without the
// separator gives one piece and a trailing separator gives a last empty piece.
std::vector<std::string> splitFields(const std::string& text, char separator);

}  // namespace vesk
