#pragma once
// Runs vesk-host as a user would (under the emulator in cross builds) and
// picks apart what it printed.
#include <string>
#include <vector>

#include "tests/support/RunProgram.h"

namespace vesk::test {

#ifdef MPC_TESTPLUGIN_PATH
// The shell's test plug-in, in the programs built with its path.
inline const std::string kPlugin = MPC_TESTPLUGIN_PATH;
#endif

ProgramResult runHostTool(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {});

// The environment of the hub's testing library run by the tool, writing in
// `pluginFolder`: a catalogue server that refuses at once (nothing listens
// on port 1), and the pauses between the start-up check's tries and their
// budget a hundred times shorter, so that the check still tries again and
// gives up, in a tenth of a second rather than the 7 to 15 s a user waits.
std::vector<std::string> hubEnvironment(const std::string& pluginFolder);

// The output's lines, in order.
std::vector<std::string> outputLines(const std::string& text);
// Text the tool folded to fit 80 columns, joined again: a continuation line
// starts with two blanks; a line cut after '/' goes on without a blank.
std::string unfolded(const std::string& text);
bool hasLine(const std::string& text, const std::string& line);
// The position of the first line equal to `line`, or -1.
int linePosition(const std::string& text, const std::string& line);
// The first line starting with `prefix` after the first line at or after
// line `from` equal to `marker`; "" when there is none. The tool's UI
// thread may print changes between a command's echo and its answer.
std::string answerAfter(const std::string& text, const std::string& marker, const std::string& prefix, int from = 0);

}  // namespace vesk::test
