#pragma once
#include <string>
#include <vector>

namespace vesk {

// Cuts text at every separator; empty pieces are kept, so a text without the
// separator gives one piece and a trailing separator gives a last empty piece.
std::vector<std::string> splitFields(const std::string& text, char separator);
// Cuts text into its lines at "\n": a last line without "\n" counts, and a
// trailing "\n" ends the last line without adding an empty one.
std::vector<std::string> splitLines(const std::string& text);

}  // namespace vesk
