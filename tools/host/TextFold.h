#pragma once
// Long lines folded to fit a terminal: a newcomer's 80 columns.
#include <cstddef>
#include <string>
#include <vector>

namespace vesk::host {

constexpr std::size_t kTerminalWidth = 80;

// `text` cut into lines of at most `width` characters, at blanks where it
// can, else after a '/' (long paths), else anywhere; every line after the
// first starts with `indent`. Line breaks in the text are kept.
std::vector<std::string> foldText(const std::string& text, std::size_t width = kTerminalWidth,
                                  const std::string& indent = "  ");
// The folded lines joined with line breaks.
std::string foldedText(const std::string& text, std::size_t width = kTerminalWidth, const std::string& indent = "  ");

// At most `width` characters; a cut text ends in "~".
std::string fitted(const std::string& text, std::size_t width);

}  // namespace vesk::host
