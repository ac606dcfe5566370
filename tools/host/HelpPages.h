#pragma once
// The command help in pieces a terminal of 24 rows shows whole: pages of a
// few commands each, or the lines of one command. The help is read as
// entries: a line starting with fewer than three blanks begins one, lines
// indented further go on with it.
#include <cstddef>
#include <string>
#include <vector>

namespace vesk::host {

// Lines of help on one page, leaving a 24-row terminal room for the
// screen's title, the command's echo and the line that says what follows.
constexpr std::size_t kHelpPageLines = 18;

// The pages, whole entries each; one page for an entry longer than a page.
std::vector<std::string> helpPages(const std::string& text, std::size_t lines = kHelpPageLines);

// The entries that describe `command` ("  wait ID TEXT" and the like),
// with the "commands:" heading left out; "" when there are none.
std::string helpFor(const std::string& text, const std::string& command);

// The command names the help describes, in its order.
std::vector<std::string> helpCommandNames(const std::string& text);

// What an unknown command's message goes on with: the nearest commands,
// then where the list is.
std::string commandHint(const std::string& text, const std::string& typed);

}  // namespace vesk::host
