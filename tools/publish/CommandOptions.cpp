/*
 * Turns a command's words into a CommandOptions and produces the help, usage and error text a
 * command shows. startCommand is the entry: it parses, then settles help, then the number of
 * arguments, and returns either an exit code or the sign to go on. The usage text comes from the
 * command's own printing function, captured into memory so that it can be folded to the width or
 * searched for argument names. No state is kept between calls. The path test and the failure
 * report serve a command once it is running.
 */
#include "tools/publish/CommandOptions.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "base/Decimal.h"
#include "base/SplitFields.h"
#include "tools/publish/NameSuggestion.h"

namespace vesk::publish {

namespace {

// Help is printed in the order of these rows, and their layout matters to foldedToWidth: two
// blanks or more end the option part, and a continued line must start exactly at the help column,
// here 26, to be joined to its row.
const std::vector<std::pair<std::string, std::string>> kOptionHelp = {
    {"--force", "  --force                 replace an existing output\n"},
    {"--allow-processor", "  --allow-processor NAME  accept libraries built for NAME (e.g. x86_64) in any build\n"},
    {"--allow-file",
     "  --allow-file PATH       pack PATH (inside the plug-in folder) although it looks like a\n"
     "                          secret, a version-control folder or desktop litter\n"},
    {"--allow-id", "  --allow-id ID           accept a plug-in id the hub does not know\n"},
    {"--serial",
     "  --serial N              the catalogue's serial: a decimal number, never lower than the\n"
     "                          replaced catalogue's nor more than a year beyond the signing\n"
     "                          time (default: the signing time in seconds)\n"},
    {"--allow-hub",
     "  --allow-hub CHECK       accept a hub library whose origin, key or version differs, or a\n"
     "                          testing build (CHECK: origin, key, version, testing)\n"},
    {"--allow-no-licence", "  --allow-no-licence      build a test catalogue without a licence page\n"},
    {"--allow-plugin",
     "  --allow-plugin CHECK    accept a plug-in package without a plugin.json naming a version,\n"
     "                          naming another version, or without a library an MPC loads for\n"
     "                          a build (CHECK: plugin-json, version, library)\n"},
};

// Taking a value is the default: a new plain switch has to be listed here, or the parser would
// swallow the word after it.
bool takesValue(const std::string& name) { return name != "--force" && name != "--allow-no-licence"; }

}  // namespace

bool parseCommandOptions(const std::vector<std::string>& args, const std::set<std::string>& accepted,
                         CommandOptions& options, std::string& error) {
    // Nothing of an earlier parse survives. After a failure options still holds what was read
    // before the bad word, so use it only when the result is true.
    options = CommandOptions();
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        // A lone "-" is too short to be an option and counts as positional. After "--" every word
        // lands here, even "-x" or a second "--".
        if (optionsEnded || word.size() < 2 || word[0] != '-') {
            options.positional.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        // Help does not end the parse, so a bad option later in the words still makes it fail.
        if (word == "-h" || word == "--help") {
            options.help = true;
            continue;
        }
        std::string name = word, value;
        const std::size_t equals = word.find('=');
        // The first '=' splits, so --allow-file=a=b gives the value a=b.
        if (equals != std::string::npos) {
            name = word.substr(0, equals);
            value = word.substr(equals + 1);
        }
        if (accepted.count(name) == 0) {
            std::vector<std::string> known(accepted.begin(), accepted.end());
            // --help is handled above and need not be in accepted, so it is added for the
            // suggestion.
            known.push_back("--help");
            const std::string meant = closestName(name, known);
            error = "unknown option " + name + (meant.empty() ? std::string() : "; did you mean " + meant + "?");
            return false;
        }
        if (takesValue(name) && equals == std::string::npos) {
            if (i + 1 >= args.size()) {
                error = name + " needs a value";
                return false;
            }
            // Takes the next word whatever it looks like, even one starting with '-', and moves i
            // past it so that it is not parsed again.
            value = args[++i];
        }
        if (name == "--force") {
            options.force = true;
        } else if (name == "--allow-no-licence") {
            options.allowNoLicence = true;
        } else if (value.empty()) {
            // Reached by "--serial=" or by an empty word after the option. The two switches must
            // be settled before this test, since their value is normally empty.
            error = name + " needs a value";
            return false;
        } else if (name == "--allow-processor") {
            options.allowProcessors.insert(value);
        } else if (name == "--allow-file") {
            while (value.size() > 1 && value.back() == '/') value.pop_back();
            // Trailing slashes are gone by now because isAllowedFile expects the '/' right after
            // the stored path: "docs/" would not match "docs/a.txt", "docs" does. A single "/"
            // stays.
            options.allowFiles.push_back(value);
        } else if (name == "--allow-id") {
            options.allowIds.insert(value);
        } else if (name == "--serial") {
            if (!parseDecimal(value, options.serial)) {
                error = "--serial takes a decimal number, not " + value;
                return false;
            }
            // Tells a given serial of 0 from none given, as both leave serial at 0.
            options.hasSerial = true;
        } else if (name == "--allow-hub") {
            // A misspelt check is refused at once instead of being stored unnoticed.
            if (value != "origin" && value != "key" && value != "version" && value != "testing") {
                error = "--allow-hub takes origin, key, version or testing, not " + value;
                return false;
            }
            options.allowHub.insert(value);
        } else if (name == "--allow-plugin") {
            if (value != "plugin-json" && value != "version" && value != "library") {
                error = "--allow-plugin takes plugin-json, version or library, not " + value;
                return false;
            }
            options.allowPlugin.insert(value);
        }
    }
    return true;
}

std::string optionsUsage(const std::set<std::string>& accepted) {
    std::string text;
    for (const auto& [name, help] : kOptionHelp)
        if (accepted.count(name)) text += help;
    return text + "  -h, --help              show this help\n";
}

bool isAllowedFile(const CommandOptions& options, const std::string& relativePath) {
    for (const std::string& allowed : options.allowFiles) {
        if (relativePath == allowed) return true;
        // The '/' after the prefix keeps the match to whole folder names: "docs" allows
        // "docs/a.txt" but not "docs2/a.txt". Paths are compared as text, so "./docs" does not
        // allow "docs/a.txt".
        if (relativePath.size() > allowed.size() && relativePath.compare(0, allowed.size(), allowed) == 0 &&
            relativePath[allowed.size()] == '/')
            return true;
    }
    return false;
}

std::string withoutKeyMaterial(const std::string& text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t end = i;
        while (end < text.size() && std::isxdigit(static_cast<unsigned char>(text[end]))) ++end;
        // A run of exactly 64 digits stays readable; 65 or more become a count, so 128 digits give
        // "[128 hex digits]".
        if (end - i > 64) {
            out += "[" + std::to_string(end - i) + " hex digits]";
        } else {
            out.append(text, i, end - i);
        }
        // Copies the character that ended the run. Stepping past it keeps the scan moving even
        // when the run was empty.
        if (end < text.size()) out += text[end];
        i = end + 1;
    }
    return out;
}

namespace {

// The length of the UTF-8 sequence starting at text[i], or 0 when there is none.
std::size_t utf8Length(const std::string& text, std::size_t i) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    // Leads 0x80 to 0xc1 give 0: they are continuation bytes or could only start an overlong form.
    // Leads from 0xf5 fall into the 3 branch and are refused on the next line, as is a sequence
    // cut off by the end of the text.
    std::size_t length = lead >= 0xf0 && lead <= 0xf4 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc2 ? 2 : 0;
    if (lead >= 0xf5 || length == 0 || i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) return 0;
    return length;
}

}  // namespace

std::string printableText(const std::string& text) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            // When no sequence starts here, only this one byte is escaped below and the next is
            // judged afresh.
            const std::size_t length = utf8Length(text, i);
            if (length > 0) {
                out.append(text, i, length);
                i += length;
                continue;
            }
        }
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c >= 0x7f) {
            // Two digits, high half first: the escape byte 0x1b becomes \x1b.
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
        ++i;
    }
    return out;
}

int reportFailure(const char* command, const std::string& text) {
    // Key material goes first, on the raw text: escaping a control byte before a run would put its
    // hex digits in front of the run and change its length.
    std::fprintf(stderr, "vesk-publish %s: %s\n", command, printableText(withoutKeyMaterial(text)).c_str());
    return 1;
}

namespace {

constexpr std::size_t kHelpWidth = 80;

// Where the folded rest of line goes on.
std::size_t continuationColumn(const std::string& line) {
    if (line.compare(0, 7, "usage: ") == 0) {
        // Under the first argument: after "usage: vesk-publish <command> ".
        std::size_t space = line.find(' ', 7);
        // Skips the program and the command: in "usage: vesk-publish sign <a>" the blanks are at
        // 19 and 24, so the rest goes on at 25. Without arguments it goes on at 7.
        if (space != std::string::npos) space = line.find(' ', space + 1);
        return space == std::string::npos ? 7 : space + 1;
    }
    const std::size_t text = line.find_first_not_of(' ');
    if (text == std::string::npos) return 0;
    // A table row: the column after the first gap of two blanks or more.
    const std::size_t gap = line.find("  ", text);
    if (gap != std::string::npos) {
        const std::size_t column = line.find_first_not_of(' ', gap);
        // A column in the right half is not taken, as it would leave folded lines less than half
        // the width; they go on under the line's own indent instead.
        if (column != std::string::npos && column < kHelpWidth / 2) return column;
    }
    return text;
}

// What printUsage prints, as text.
std::string helpText(void (*printUsage)(FILE*)) {
    char* buffer = nullptr;
    std::size_t size = 0;
    FILE* memory = ::open_memstream(&buffer, &size);
    if (memory == nullptr) return "";
    printUsage(memory);
    // The stream must be closed before buffer and size are read, since they are only settled by a
    // flush or close. The buffer then belongs to this function and is freed after the copy.
    std::fclose(memory);
    const std::string text(buffer, size);
    std::free(buffer);
    return text;
}

// A command's usage, folded to 80 columns.
void printFoldedUsage(void (*printUsage)(FILE*), FILE* out) {
    std::fputs(foldedToWidth(helpText(printUsage)).c_str(), out);
}

}  // namespace

std::string foldedToWidth(const std::string& text) {
    // Lines that go on the line before (a paragraph's lines, an option's
    // help continued under its column) are joined first, then every line is
    // filled to the width again.
    std::vector<std::string> lines;
    for (const std::string& line : splitLines(text)) {
        const std::size_t indent = line.find_first_not_of(' ');
        // Blank lines are never joined, so they keep paragraphs apart; this also makes previous[0]
        // and previous.back() valid below.
        if (!lines.empty() && indent != std::string::npos && !lines.back().empty()) {
            const std::string& previous = lines.back();
            // A line ending in ':' introduces what follows, and usage lines stand alone, so
            // neither takes in the next line.
            const bool paragraph = indent == 0 && previous[0] != ' ' && previous.back() != ':' &&
                                   previous.compare(0, 7, "usage: ") != 0 && line.compare(0, 7, "usage: ") != 0;
            const std::size_t column = continuationColumn(previous);
            // The last condition asks for a real table row, with text left of its help column. Two
            // plain lines both indented by 2 have column 2 and stay separate.
            const bool underColumn =
                indent > 0 && indent == column && previous[0] == ' ' && previous.find_first_not_of(' ') < column;
            if (paragraph || underColumn) {
                lines.back() += " " + line.substr(indent);
                continue;
            }
        }
        lines.push_back(line);
    }
    std::string out;
    for (std::string line : lines) {
        const std::size_t column = continuationColumn(line);
        while (line.size() > kHelpWidth) {
            // The blank may sit at index 80, which leaves a piece of exactly 80 characters.
            std::size_t cut = line.rfind(' ', kHelpWidth);
            // A blank at or before the column belongs to the indent or the option part. Cutting in
            // the indent would rebuild the same line forever, so a word too long to fold stays
            // overlong.
            if (cut == std::string::npos || cut <= column) break;
            out += line.substr(0, cut) + "\n";
            const std::size_t rest = line.find_first_not_of(' ', cut);
            line = std::string(column, ' ') + (rest == std::string::npos ? "" : line.substr(rest));
        }
        out += line + "\n";
    }
    // The loop ends every line with a newline; the last is dropped when the text had none.
    if (!text.empty() && text.back() != '\n' && !out.empty()) out.pop_back();
    return out;
}

namespace {

// The usage lines at the top of a command's help (up to its first blank line).
std::string usageLines(void (*printUsage)(FILE*)) {
    const std::string text = helpText(printUsage);
    const std::size_t blank = text.find("\n\n");
    // Keeps the newline of the last usage line, because startCommand prints its "run ..." hint
    // directly after this text.
    return blank == std::string::npos ? text : text.substr(0, blank + 1);
}

// The argument names of a usage line, "<folder>", "<secret-key-file>..." and
// the like, in order; optional ones ("[<arm32-folder>]") left out.
std::vector<std::string> argumentNames(const std::string& usage) {
    std::vector<std::string> names;
    // Depth of open brackets, so that names in nested optional parts are left out too.
    int optional = 0;
    for (std::size_t i = 0; i < usage.size(); ++i) {
        if (usage[i] == '[') ++optional;
        if (usage[i] == ']' && optional > 0) --optional;
        if (usage[i] != '<') continue;
        const std::size_t end = usage.find('>', i);
        if (end == std::string::npos) break;
        std::string name = usage.substr(i, end - i + 1);
        if (usage.compare(end + 1, 3, "...") == 0) name += "...";
        if (optional == 0) names.push_back(name);
        // Goes on after the '>', so brackets inside a name do not count as optional parts.
        i = end;
    }
    return names;
}

// What a command lacks, or has too many of, in words; expected is the
// number of arguments it takes at the nearest.
std::string argumentMistake(void (*printUsage)(FILE*), const CommandOptions& options, std::size_t expected) {
    const std::size_t given = options.positional.size();
    if (given > expected) {
        std::string extra;
        for (std::size_t i = expected; i < given; ++i) extra += " '" + options.positional[i] + "'";
        return (given - expected == 1 ? std::string("one argument") : std::to_string(given - expected) + " arguments") +
               " too many:" + extra;
    }
    // The arguments given fill the first places (a repeatable one, "...",
    // takes one word here), so the missing ones are the last.
    const std::vector<std::string> names = argumentNames(usageLines(printUsage));
    // Cannot wrap below zero, as more arguments than expected returned above.
    const std::size_t lacking = expected - given;
    std::string missing;
    // With three names, three expected and one given, lacking is 2 and the loop starts at 1,
    // naming the last two. If the usage shows fewer names than are lacking, all are named.
    for (std::size_t i = names.size() > lacking ? names.size() - lacking : 0; i < names.size(); ++i)
        missing += (missing.empty() ? "" : " ") + names[i];
    return missing.empty() ? std::string("an argument is missing") : "missing " + missing;
}

}  // namespace

int startCommand(const char* command, const std::vector<std::string>& args, const std::set<std::string>& accepted,
                 std::size_t positionals, void (*printUsage)(FILE*), CommandOptions& options,
                 std::size_t maxPositionals) {
    std::string error;
    if (!parseCommandOptions(args, accepted, options, error)) {
        std::fprintf(stderr, "vesk-publish %s: %s\n%srun 'vesk-publish %s --help' for the whole help\n", command,
                     error.c_str(), foldedToWidth(usageLines(printUsage)).c_str(), command);
        return 2;
    }
    // Tested before the count, so that --help works without the arguments the command needs.
    if (options.help) {
        printFoldedUsage(printUsage, stdout);
        return 0;
    }
    // The default maxPositionals of 0 thus means exactly positionals words.
    const std::size_t most = maxPositionals > positionals ? maxPositionals : positionals;
    if (options.positional.size() < positionals || options.positional.size() > most) {
        // Too few is measured against the minimum, too many against the maximum, so the message
        // names the smallest correction.
        const std::string mistake =
            argumentMistake(printUsage, options, options.positional.size() < positionals ? positionals : most);
        std::fprintf(stderr, "vesk-publish %s: %s\n%srun 'vesk-publish %s --help' for the whole help\n", command,
                     printableText(mistake).c_str(), foldedToWidth(usageLines(printUsage)).c_str(), command);
        return 2;
    }
    // Not an exit code: the caller must return any other result as its own and go on only for this
    // one.
    return -1;
}

}  // namespace vesk::publish
