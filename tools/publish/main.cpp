// vesk-publish: the maker's tool to sign, pack and publish the catalogue.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/publish/CommandOptions.h"
#include "tools/publish/Commands.h"
#include "tools/publish/NameSuggestion.h"

namespace vesk::publish {

namespace {
// A function-local static is built on first use, so registrations made by static objects in other
// files find a ready table, whatever order those files are initialised in.
std::vector<Command>& table() {
    static std::vector<Command> commands;
    return commands;
}
}  // namespace

CommandRegistration::CommandRegistration(const Command& command) { table().push_back(command); }

const std::vector<Command>& registeredCommands() { return table(); }

}  // namespace vesk::publish

namespace {
constexpr std::size_t kSummaryWidth = 74;  // after a 6-column indent

void printUsage(FILE* out) {
    // Sorts a copy, because the table is in registration order, which the language does not fix
    // across files.
    std::vector<vesk::publish::Command> commands = vesk::publish::registeredCommands();
    std::sort(commands.begin(), commands.end(),
              [](const auto& a, const auto& b) { return std::strcmp(a.name, b.name) < 0; });
    std::fprintf(out,
                 "usage: vesk-publish <command> [arguments]\n"
                 "       vesk-publish <command> --help    the command's own usage\n"
                 "       vesk-publish --version\n\ncommands:\n");
    for (const auto& command : commands) {
        std::fprintf(out, "  %s %s\n", command.name, command.usage);
        // The summary folded to fit 80 columns.
        const std::string summary = command.summary;
        std::size_t start = 0;
        while (start < summary.size()) {
            std::size_t end = summary.size();
            // For a 100-character summary the search runs back from position 74: a space at 70
            // gives a 70-character line, and the next one starts at 71. A space at exactly 74
            // still allows a full line.
            if (end - start > kSummaryWidth) {
                end = summary.rfind(' ', start + kSummaryWidth);
                // When a word is longer than the line, rfind finds no space or one before start.
                // Cutting at the full width then keeps start moving, so the loop ends.
                if (end == std::string::npos || end <= start) end = start + kSummaryWidth;
            }
            std::fprintf(out, "      %s\n", summary.substr(start, end - start).c_str());
            start = end;
            while (start < summary.size() && summary[start] == ' ') ++start;
        }
    }
}
}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("vesk-publish %s\n", VESK_TOOL_VERSION);
        return 0;
    }
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ||
        std::strcmp(argv[1], "help") == 0) {
        // Help that was asked for goes to stdout with 0; a call without arguments is a usage
        // error, on stderr with 2.
        printUsage(argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    for (const auto& command : vesk::publish::registeredCommands()) {
        // The command gets only what follows its name, an empty list when argc is 2, and its
        // result becomes the exit code.
        if (std::strcmp(command.name, argv[1]) == 0)
            return command.run(std::vector<std::string>(argv + 2, argv + argc));
    }
    std::vector<std::string> names;
    for (const auto& command : vesk::publish::registeredCommands()) names.push_back(command.name);
    const std::string meant = vesk::publish::closestName(argv[1], names);
    std::fprintf(stderr, "vesk-publish: unknown command '%s'%s\n", vesk::publish::printableText(argv[1]).c_str(),
                 meant.empty() ? "" : ("; did you mean '" + meant + "'?").c_str());
    std::fprintf(stderr, "run 'vesk-publish --help' for the commands\n");
    return 2;
}
