#pragma once
// Where commands come from: inline lists (-c), script files and stdin.
#include <cstddef>
#include <string>
#include <vector>

namespace vesk::host {

// The commands of a script: one a line; blank lines and lines whose first
// non-blank character is '#' are skipped.
// `lines` gets each command's line number (from 1).
[[nodiscard]] bool readScript(const std::string& path, std::vector<std::string>& commands,
                              std::vector<std::size_t>& lines, std::string& error);
std::vector<std::string> scriptCommands(const std::string& text, std::vector<std::size_t>* lines = nullptr);

// Lines from stdin, read so that Ctrl-C is noticed while waiting for one.
class LineReader {
public:
    // False at the end of the input or when interrupted.
    bool next(std::string& line);

private:
    std::string pending_;
    bool ended_ = false;
};

}  // namespace vesk::host
