/*
 * Runs the host tool and turns its printed text into lines the tests can query. The searches split
 * the text through outputLines, so they compare whole lines without their breaks. Folded output
 * has to pass through unfolded first, or a line cut in two matches nothing as a whole.
 */
#include "tests/tools/HostToolRun.h"

#include <algorithm>

namespace vesk::test {

ProgramResult runHostTool(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
    std::vector<std::string> command = targetProgramPrefix();
    command.push_back(VESK_HOST_TOOL);
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runProgram(command, std::string(), environment);
}

std::vector<std::string> hubEnvironment(const std::string& pluginFolder) {
    return {"MPC_PLUGIN_FOLDER=" + pluginFolder, "VESK_TEST_SERVER_ORIGIN=https://127.0.0.1:1",
            "VESK_TEST_RETRY_DIVISOR=100"};
}

std::vector<std::string> outputLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        // Steps over the break, so "a\n\nb\n" gives "a", "" and "b": a blank line counts, the
        // final break adds none.
        start = end + 1;
    }
    return lines;
}

int linePosition(const std::string& text, const std::string& line) {
    const std::vector<std::string> lines = outputLines(text);
    const auto found = std::find(lines.begin(), lines.end(), line);
    return found == lines.end() ? -1 : static_cast<int>(found - lines.begin());
}

std::string answerAfter(const std::string& text, const std::string& marker, const std::string& prefix, int from) {
    const std::vector<std::string> lines = outputLines(text);
    std::size_t i = static_cast<std::size_t>(std::max(from, 0));
    while (i < lines.size() && lines[i] != marker) ++i;
    // Starts past the marker, so that it can't be its own answer; with no marker found, the loop
    // ends at once.
    for (++i; i < lines.size(); ++i)
        if (lines[i].compare(0, prefix.size(), prefix) == 0) return lines[i];
    return "";
}

std::string unfolded(const std::string& text) {
    std::string joined;
    for (const std::string& line : outputLines(text)) {
        if (!joined.empty() && line.compare(0, 2, "  ") == 0) {
            joined.pop_back();  // the line break
            // "/tmp/" then "  hub" joins to "/tmp/hub", but "to" then "  go" to "to go".
            if (joined.back() != '/') joined += ' ';
            joined += line.substr(2) + "\n";
        } else {
            joined += line + "\n";
        }
    }
    return joined;
}

bool hasLine(const std::string& text, const std::string& line) { return linePosition(text, line) >= 0; }

}  // namespace vesk::test
