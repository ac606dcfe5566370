#pragma once
// The options the vesk-publish commands share. Every exception to a check is
// named on the command line, so a test catalogue says what it lets through:
//
//   --force                  replace an existing output
//   --allow-processor NAME   accept libraries built for NAME (x86_64, ...) in any build
//   --allow-file PATH        pack PATH (a path inside the plug-in folder, or a
//                            folder above files) although it looks like a secret or litter
//   --allow-id ID            accept a plug-in id the hub does not know
//   --serial N               the catalogue's serial (otherwise the signing time)
//   --allow-hub CHECK        accept a hub library that fails CHECK: origin, key,
//                            version, or testing (a test build, whose origin and
//                            key come from the environment)
//   --allow-no-licence       build a (test) catalogue without a licence page
//   --allow-plugin CHECK     accept a plug-in package that fails CHECK: plugin-json
//                            (none naming a version), version (another version)
//                            or library (no library an MPC loads for a build)
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace vesk::publish {

struct CommandOptions {
    bool help = false;
    bool force = false;
    std::set<std::string> allowProcessors;
    std::vector<std::string> allowFiles;
    std::set<std::string> allowIds;
    std::set<std::string> allowHub;
    std::set<std::string> allowPlugin;
    bool allowNoLicence = false;
    bool hasSerial = false;
    std::uint64_t serial = 0;
    std::vector<std::string> positional;
};

// Splits args into options and positional words; accepted holds the option
// names this command takes ("--force", "--allow-file", ...); -h and --help are
// always taken. "--" ends the options.
bool parseCommandOptions(const std::vector<std::string>& args, const std::set<std::string>& accepted,
                         CommandOptions& options, std::string& error);

// The start every command shares. Parses args; -h or --help prints the usage
// on stdout and answers 0; an unknown option or another number of positional
// words than `positionals` prints the usage on stderr and answers 2. Answers
// -1 when the command goes on with options filled in. With maxPositionals
// above positionals, any number between the two is taken.
int startCommand(const char* command, const std::vector<std::string>& args, const std::set<std::string>& accepted,
                 std::size_t positionals, void (*printUsage)(FILE*), CommandOptions& options,
                 std::size_t maxPositionals = 0);

// text with every line longer than 80 columns folded at blanks; a folded
// line goes on under its own text column (an option's help under the help,
// a usage line's arguments under the first argument).
std::string foldedToWidth(const std::string& text);

// The options help text for the accepted ones, one line each.
std::string optionsUsage(const std::set<std::string>& accepted);

// True when relativePath is an allowed file or lies below an allowed folder.
bool isAllowedFile(const CommandOptions& options, const std::string& relativePath);

// Prints "vesk-publish <command>: <text>" on stderr with any run of more than
// 64 hex digits (secret key material) left out and nothing binary shown
// (printableText), and answers 1.
int reportFailure(const char* command, const std::string& text);

// text as it may reach a terminal: control bytes escaped (\n, \t, \r,
// \x01 ...), as are bytes that are not UTF-8; a backslash stays as it is.
std::string printableText(const std::string& text);

// text with every run of more than 64 hex digits replaced by "[N hex digits]".
std::string withoutKeyMaterial(const std::string& text);

}  // namespace vesk::publish
