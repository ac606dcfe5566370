#include "tools/publish/CommandOptions.h"

#include <cctype>
#include <cstdio>

#include "base/Decimal.h"

namespace vesk::publish {

namespace {

const std::vector<std::pair<std::string, std::string>> kOptionHelp = {
    {"--force", "  --force                 replace an existing output\n"},
    {"--allow-processor", "  --allow-processor NAME  accept libraries built for NAME (e.g. x86_64) in any build\n"},
    {"--allow-file", "  --allow-file PATH       pack PATH (inside the plug-in folder) although it looks like a\n"
                     "                          secret, a version-control folder or desktop litter\n"},
    {"--allow-id", "  --allow-id ID           accept a plug-in id the hub does not know\n"},
    {"--serial", "  --serial N              the catalogue's serial: a decimal number, never lower than the\n"
                 "                          replaced catalogue's (default: the signing time in seconds)\n"},
    {"--allow-hub", "  --allow-hub CHECK       accept a hub library whose origin, key or version differs, or a\n"
                    "                          testing build (CHECK: origin, key, version, testing)\n"},
};

bool takesValue(const std::string& name) { return name != "--force"; }

}  // namespace

bool parseCommandOptions(const std::vector<std::string>& args, const std::set<std::string>& accepted,
                         CommandOptions& options, std::string& error) {
    options = CommandOptions();
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        if (optionsEnded || word.size() < 2 || word[0] != '-') {
            options.positional.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        if (word == "-h" || word == "--help") {
            options.help = true;
            continue;
        }
        std::string name = word, value;
        const std::size_t equals = word.find('=');
        if (equals != std::string::npos) {
            name = word.substr(0, equals);
            value = word.substr(equals + 1);
        }
        if (accepted.count(name) == 0) {
            error = "unknown option " + name;
            return false;
        }
        if (takesValue(name) && equals == std::string::npos) {
            if (i + 1 >= args.size()) {
                error = name + " needs a value";
                return false;
            }
            value = args[++i];
        }
        if (name == "--force") {
            options.force = true;
        } else if (value.empty()) {
            error = name + " needs a value";
            return false;
        } else if (name == "--allow-processor") {
            options.allowProcessors.insert(value);
        } else if (name == "--allow-file") {
            while (value.size() > 1 && value.back() == '/') value.pop_back();
            options.allowFiles.push_back(value);
        } else if (name == "--allow-id") {
            options.allowIds.insert(value);
        } else if (name == "--serial") {
            if (!parseDecimal(value, options.serial)) {
                error = "--serial takes a decimal number, not " + value;
                return false;
            }
            options.hasSerial = true;
        } else if (name == "--allow-hub") {
            if (value != "origin" && value != "key" && value != "version" && value != "testing") {
                error = "--allow-hub takes origin, key, version or testing, not " + value;
                return false;
            }
            options.allowHub.insert(value);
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
        if (end - i > 64) {
            out += "[" + std::to_string(end - i) + " hex digits]";
        } else {
            out.append(text, i, end - i);
        }
        if (end < text.size()) out += text[end];
        i = end + 1;
    }
    return out;
}

int reportFailure(const char* command, const std::string& text) {
    std::fprintf(stderr, "vesk-publish %s: %s\n", command, withoutKeyMaterial(text).c_str());
    return 1;
}

int startCommand(const char* command, const std::vector<std::string>& args, const std::set<std::string>& accepted,
                 std::size_t positionals, void (*printUsage)(FILE*), CommandOptions& options,
                 std::size_t maxPositionals) {
    std::string error;
    if (!parseCommandOptions(args, accepted, options, error)) {
        std::fprintf(stderr, "vesk-publish %s: %s\n", command, error.c_str());
        printUsage(stderr);
        return 2;
    }
    if (options.help) {
        printUsage(stdout);
        return 0;
    }
    const std::size_t most = maxPositionals > positionals ? maxPositionals : positionals;
    if (options.positional.size() < positionals || options.positional.size() > most) {
        printUsage(stderr);
        return 2;
    }
    return -1;
}

}  // namespace vesk::publish
