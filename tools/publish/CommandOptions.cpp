#include "tools/publish/CommandOptions.h"

#include <cctype>
#include <cstdio>

namespace vesk::publish {

namespace {

const std::vector<std::pair<std::string, std::string>> kOptionHelp = {
    {"--force", "  --force                 replace an existing output\n"},
    {"--allow-processor", "  --allow-processor NAME  accept libraries built for NAME (e.g. x86_64) in any build\n"},
    {"--allow-file", "  --allow-file PATH       pack PATH (inside the plug-in folder) although it looks like a\n"
                     "                          secret, a version-control folder or desktop litter\n"},
    {"--allow-id", "  --allow-id ID           accept a plug-in id the hub does not know\n"},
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

namespace {

// The length of the UTF-8 sequence starting at text[i], or 0 when there is none.
std::size_t utf8Length(const std::string& text, std::size_t i) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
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
    std::fprintf(stderr, "vesk-publish %s: %s\n", command, printableText(withoutKeyMaterial(text)).c_str());
    return 1;
}

int startCommand(const char* command, const std::vector<std::string>& args, const std::set<std::string>& accepted,
                 std::size_t positionals, void (*printUsage)(FILE*), CommandOptions& options) {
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
    if (options.positional.size() != positionals) {
        printUsage(stderr);
        return 2;
    }
    return -1;
}

}  // namespace vesk::publish
