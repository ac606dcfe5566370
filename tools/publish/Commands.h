#pragma once
// vesk-publish sub-commands. Each command file registers itself with a
// static CommandRegistration, so main() finds whatever commands are linked.
#include <string>
#include <vector>

namespace vesk::publish {

using CommandFunction = int (*)(const std::vector<std::string>& args);

struct Command {
    const char* name;
    const char* usage;    // one line: arguments
    const char* summary;  // one line: what it does
    CommandFunction run;
};

struct CommandRegistration {
    explicit CommandRegistration(const Command& command);
};

const std::vector<Command>& registeredCommands();

}  // namespace vesk::publish
