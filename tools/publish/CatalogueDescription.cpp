/*
 * Turns the text of a catalogue description into a CatalogueDescription, collecting problems line
 * by line instead of stopping at the first. readCatalogueDescription loads the file and hands its
 * text to parseCatalogueDescription, which cuts a line into words with splitWords and gives them
 * to one DescriptionParser. The parser dispatches on the first word, writes accepted values
 * straight into the caller's description and remembers the keys, ids and folder names it has seen.
 * Its finish must run after the last line, because only then can absence be judged. After a
 * refusal the description may be half filled.
 */
#include "tools/publish/CatalogueDescription.h"

#include <sys/stat.h>

#include <cctype>
#include <set>

#include "base/Decimal.h"
#include "base/Hex.h"
#include "base/Paths.h"
#include "installer/FileHelpers.h"
#include "installer/PackageFormat.h"
#include "tools/publish/InputFiles.h"
#include "tools/publish/SerialLimit.h"

namespace vesk::publish {

namespace {

const std::string kFolderPrefix = kPluginFolderPrefix;

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Cuts a line into words; a double-quoted word may hold blanks.
bool splitWords(const std::string& line, std::vector<std::string>& words, std::string& error) {
    // The quotes themselves are dropped, so the parser cannot tell a quoted word from a bare one,
    // and "" yields an empty word. Words found before an error stay in the list, so a caller must
    // look at the result first.
    words.clear();
    std::size_t i = 0;
    while (i < line.size()) {
        if (isBlank(line[i])) {
            ++i;
            continue;
        }
        std::string word;
        if (line[i] == '"') {
            const std::size_t close = line.find('"', i + 1);
            if (close == std::string::npos) {
                error = "a double quote is not closed";
                return false;
            }
            word = line.substr(i + 1, close - i - 1);
            i = close + 1;
            // Without this, "a"b would silently become the two words a and b.
            if (i < line.size() && !isBlank(line[i])) {
                error = "a blank must follow the closing double quote";
                return false;
            }
        } else {
            while (i < line.size() && !isBlank(line[i])) word += line[i++];
            // kind="a b" ends up here: the bare word stops at the blank as kind="a, and the
            // message asks for "kind=a b" instead.
            if (word.find('"') != std::string::npos) {
                error = "a double quote inside a word: " + word + " (quote the whole word)";
                return false;
            }
        }
        words.push_back(word);
    }
    return true;
}

// Nothing that would break a manifest line (TAB, LF) or hide in it (CR, other controls).
bool hasControl(const std::string& text) {
    // Read as unsigned: where char is signed, the bytes of a UTF-8 name above 0x7f would be
    // negative and wrongly count as controls.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

bool isPluginId(const std::string& text) {
    if (text.size() != 4) return false;
    for (unsigned char c : text)
        if (!std::isalnum(c)) return false;
    return true;
}

std::string resolve(const std::string& baseFolder, const std::string& folder) {
    if (!folder.empty() && folder.front() == '/') return folder;
    return baseFolder == "/" ? "/" + folder : baseFolder + "/" + folder;
}

// Compares device and inode instead of the text, so two spellings of a path, or a symbolic link to
// the same folder, count as one. A stat that fails on either side makes the answer false.
bool sameFolder(const std::string& a, const std::string& b) {
    struct stat first, second;
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// Holds what must be remembered between lines. One instance serves one parse: seen_, ids_ and
// folderNames_ are never cleared, and the description is kept by reference, so it must outlive the
// parser.
class DescriptionParser {
public:
    DescriptionParser(const std::string& baseFolder, CatalogueDescription& description)
        : baseFolder_(baseFolder), description_(description) {}

    // One line's words; false with error (without the line prefix).
    bool take(std::size_t line, const std::vector<std::string>& words, std::string& error) {
        // Needs at least one word. parseCatalogueDescription ensures it by skipping blank lines:
        // another line that splitWords accepts gives one word or more, if only an empty one.
        const std::string& key = words[0];
        const std::vector<std::string> args(words.begin() + 1, words.end());
        if (key == "site") return takeSite(args, error);
        if (key == "date") return takeDate(args, error);
        if (key == "chunk-above") return takeChunkAbove(args, error);
        if (key == "retire") return takeRetire(args, error);
        if (key == "licence") return takeLicence(args, error);
        if (key == "hub") return takeHub(line, args, error);
        if (key == "plugin") return takePlugin(line, args, error);
        error = "unknown key '" + key + "' (known: site, date, chunk-above, retire, licence, hub, plugin)";
        return false;
    }

    // linesFailed: a refused line may be the one that offered something.
    bool finish(bool linesFailed, std::string& error) {
        // A site line that was refused has already been reported and is in seen_, so the user is
        // not also told that there is none.
        if (description_.site.empty() && !seen_.count("site")) {
            error = "no site line (site https://<host>)";
            return false;
        }
        if (!linesFailed && !description_.hasHub && description_.plugins.empty()) {
            error = "no hub line and no plugin line: the catalogue would offer nothing";
            return false;
        }
        return true;
    }

private:
    // The key is marked as seen before its value is checked. A refused first line therefore still
    // counts, and a correct one further down is reported as a second.
    bool once(const std::string& key, std::string& error) {
        if (!seen_.insert(key).second) {
            error = "a second " + key + " line";
            return false;
        }
        return true;
    }

    bool takeSite(const std::vector<std::string>& args, std::string& error) {
        if (!once("site", error)) return false;
        if (args.size() != 1) {
            error = "site takes one origin: site https://<host>[:<port>]";
            return false;
        }
        if (!isValidOrigin(args[0])) {
            error = "site '" + args[0] +
                    "' is not an origin: https:// and the host, optionally :port, with no path and no trailing /";
            return false;
        }
        description_.site = args[0];
        return true;
    }

    bool takeDate(const std::vector<std::string>& args, std::string& error) {
        if (!once("date", error)) return false;
        if (args.size() != 1 || !isDateShape(args[0])) {
            error = "date takes one date written YYYY-MM-DD";
            return false;
        }
        if (!isRealDate(args[0])) {
            error = "date '" + args[0] + "' is not a real day";
            return false;
        }
        if (isDateTooFarAhead(args[0], signingTimeSerial())) {
            error = dateTooFarAheadReason(args[0]);
            return false;
        }
        description_.date = args[0];
        return true;
    }

    bool takeRetire(const std::vector<std::string>& args, std::string& error) {
        std::vector<std::uint8_t> bytes;
        if (args.size() != 1 || args[0].size() != 64 || !decodeHex(args[0], bytes)) {
            error = "retire takes one public key, 64 hex digits";
            return false;
        }
        // Written back from the decoded bytes, so retiredKeys holds one spelling, lower case,
        // whatever the line used. The line may be repeated, hence no call to once.
        description_.retiredKeys.push_back(toHex(bytes.data(), bytes.size()));
        return true;
    }

    bool takeLicence(const std::vector<std::string>& args, std::string& error) {
        if (!once("licence", error)) return false;
        if (args.size() != 1) {
            error = "licence takes one file: the licence the hub asks the musician to accept";
            return false;
        }
        const std::string path = resolve(baseFolder_, args[0]);
        struct stat info;
        if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            error = "licence file " + path + " is not a file";
            return false;
        }
        if (info.st_size == 0) {
            error = "licence file " + path + " is empty";
            return false;
        }
        description_.licenceFile = path;
        return true;
    }

    bool takeChunkAbove(const std::vector<std::string>& args, std::string& error) {
        if (!once("chunk-above", error)) return false;
        if (args.size() != 1 || !parseDecimal(args[0], description_.chunkAbove)) {
            error = "chunk-above takes one size in bytes (digits only), e.g. chunk-above 16777216";
            return false;
        }
        return true;
    }

    bool takeHub(std::size_t line, const std::vector<std::string>& args, std::string& error) {
        if (!once("hub", error)) return false;
        if (args.size() < 3 || args.size() > 4) {
            error = "hub takes <version> <folder-name> <arm64-folder> [<arm32-folder>]";
            return false;
        }
        ReleaseDescription& hub = description_.hub;
        hub.line = line;
        hub.version = args[0];
        hub.folderName = args[1];
        // Without a fourth word the arm64 folder stands in for arm32, and takeFolders then finds
        // both to be the same folder and sets sharedPackage.
        if (!takeFolders(hub, args[2], args.size() == 4 ? args[3] : args[2], error)) return false;
        if (!checkRelease(hub, error)) return false;
        // Set last, so a hub line that fails a check leaves hasHub false even though
        // description_.hub is already partly filled.
        description_.hasHub = true;
        return true;
    }

    bool takePlugin(std::size_t line, const std::vector<std::string>& args, std::string& error) {
        std::vector<std::string> positional;
        ReleaseDescription plugin;
        plugin.line = line;
        bool kindGiven = false;
        // Words before kind= are collected in order, and a plain word after it is an error. A
        // quoted folder such as "kind=x" is also read as kind=, because the quotes are gone by
        // now.
        for (const std::string& word : args) {
            if (word.compare(0, 5, "kind=") == 0) {
                if (kindGiven) {
                    error = "kind= given twice";
                    return false;
                }
                kindGiven = true;
                plugin.kind = word.substr(5);
            } else if (kindGiven) {
                error = "kind= must come last";
                return false;
            } else {
                positional.push_back(word);
            }
        }
        if (positional.size() < 4 || positional.size() > 5) {
            error = "plugin takes <id> <version> <folder-name> <arm64-folder> [<arm32-folder>] [kind=<text>]";
            return false;
        }
        plugin.id = positional[0];
        plugin.version = positional[1];
        plugin.folderName = positional[2];
        if (!isPluginId(plugin.id)) {
            error = "plug-in id '" + plugin.id + "' is not 4 letters or digits (the plug-in's VST unique ID)";
            return false;
        }
        // The id is taken here, before the folders and the version are checked, so a later line
        // reusing the id of a refused line is reported too.
        if (!ids_.insert(plugin.id).second) {
            error = "plug-in id " + plugin.id + " is already in the catalogue";
            return false;
        }
        // kind starts as "-", so it is empty only when the line says kind= with nothing after it.
        if (plugin.kind.empty() || hasControl(plugin.kind)) {
            error = "kind= needs a text without tabs or control characters";
            return false;
        }
        if (!takeFolders(plugin, positional[3], positional.size() == 5 ? positional[4] : positional[3], error))
            return false;
        if (!checkRelease(plugin, error)) return false;
        description_.plugins.push_back(plugin);
        return true;
    }

    bool takeFolders(ReleaseDescription& release, const std::string& arm64, const std::string& arm32,
                     std::string& error) {
        release.arm64Folder = resolve(baseFolder_, arm64);
        release.arm32Folder = resolve(baseFolder_, arm32);
        // Both folders must exist before sameFolder compares them: for a missing one it would
        // answer false, as if two packages were needed.
        for (const std::string* folder : {&release.arm64Folder, &release.arm32Folder}) {
            if (!isDirectory(*folder)) {
                error = "folder " + *folder + " does not exist (or is not a folder)";
                return false;
            }
        }
        release.sharedPackage = sameFolder(release.arm64Folder, release.arm32Folder);
        return true;
    }

    bool checkRelease(const ReleaseDescription& release, std::string& error) {
        if (!isDottedDecimal(release.version)) {
            error = "version '" + release.version + "' is not dotted decimal (e.g. 1.4.0)";
            return false;
        }
        if (!isValidFolderName(release.folderName) || hasControl(release.folderName)) {
            error = "folder name '" + release.folderName + "' is refused by the hub: it must start with \"" +
                    kFolderPrefix + "\", be at most 119 bytes and hold no /, \\, .., tab or control character";
            return false;
        }
        // One set serves the hub and the plug-ins, so a plug-in cannot claim the hub's install
        // folder either. The name is recorded only once version and name have passed.
        if (!folderNames_.insert(release.folderName).second) {
            error = "folder name '" + release.folderName + "' is already used by another line";
            return false;
        }
        return true;
    }

    std::string baseFolder_;
    CatalogueDescription& description_;
    std::set<std::string> seen_;
    std::set<std::string> ids_;
    std::set<std::string> folderNames_;
};

}  // namespace

bool isDottedDecimal(const std::string& text) {
    // With these cases excluded, a dot always has a digit on both sides: 1.4.0 and 7 pass, while
    // 1..4, .5 and 2. do not.
    if (text.empty() || text.front() == '.' || text.back() == '.' || text.find("..") != std::string::npos) return false;
    for (char c : text)
        if (!isDigit(c) && c != '.') return false;
    return true;
}

bool isDateShape(const std::string& text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (!isDigit(text[i])) return false;
    return true;
}

bool isRealDate(const std::string& text) {
    if (!isDateShape(text)) return false;
    const int year = std::stoi(text.substr(0, 4));
    const int month = (text[5] - '0') * 10 + (text[6] - '0');
    const int day = (text[8] - '0') * 10 + (text[9] - '0');
    if (month < 1 || month > 12 || day < 1) return false;
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // 2027-02-29 gives 29 <= 28 and is refused; 2028 is a leap year, so the limit becomes 29. 2100
    // divides by 100 but not by 400 and keeps 28.
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

bool isValidOrigin(const std::string& text) {
    const std::string scheme = "https://";
    if (text.compare(0, scheme.size(), scheme) != 0) return false;
    const std::string rest = text.substr(scheme.size());
    const std::size_t colon = rest.find(':');
    const std::string host = rest.substr(0, colon);
    if (host.empty() || host.front() == '.' || host.back() == '.' || host.front() == '-' ||
        host.find("..") != std::string::npos)
        return false;
    // A path or a trailing / needs no test of its own: / is not a host character, nor a digit when
    // it follows a port.
    for (unsigned char c : host)
        if (!std::isalnum(c) && c != '.' && c != '-') return false;
    if (colon == std::string::npos) return true;
    const std::string port = rest.substr(colon + 1);
    // At most five digits keeps stoul far from overflow, and refusing a leading 0 excludes port 0
    // as well as spellings like 0443. 65535 passes, 65536 does not.
    if (port.empty() || port.size() > 5 || port.front() == '0') return false;
    for (char c : port)
        if (!isDigit(c)) return false;
    return std::stoul(port) <= 65535;
}

std::string releaseName(const ReleaseDescription& release) {
    const std::string& name = release.folderName;
    return name.compare(0, kFolderPrefix.size(), kFolderPrefix) == 0 && name.size() > kFolderPrefix.size()
               ? name.substr(kFolderPrefix.size())
               : name;
}

bool parseCatalogueDescription(const std::string& text, const std::string& baseFolder, const std::string& source,
                               CatalogueDescription& description, std::vector<std::string>& problems) {
    problems.clear();
    description = CatalogueDescription();
    DescriptionParser parser(baseFolder, description);
    std::size_t lineNumber = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // For a last line without a newline, end is text.size(), so start ends up past it and the
        // loop stops.
        start = end + 1;
        // Counted before blank and comment lines are skipped, so the numbers match those in an
        // editor.
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t first = line.find_first_not_of(" \t");
        // A # starts a comment only as the first non-blank character; later in a line it belongs
        // to a word.
        if (first == std::string::npos || line[first] == '#') continue;
        std::vector<std::string> words;
        std::string problem;
        if (!splitWords(line, words, problem) || !parser.take(lineNumber, words, problem))
            problems.push_back(source + ":" + std::to_string(lineNumber) + ": " + problem);
    }
    std::string problem;
    if (!parser.finish(!problems.empty(), problem)) problems.push_back(source + ": " + problem);
    return problems.empty();
}

bool readCatalogueDescription(const std::string& path, CatalogueDescription& description,
                              std::vector<std::string>& problems) {
    std::string text, error;
    // On both early returns below, description is left untouched; only parseCatalogueDescription
    // resets it.
    problems.clear();
    if (!readLimitedFile(path, kMaxDescriptionBytes, "a catalogue description", text, error)) {
        problems.push_back(error);
        return false;
    }
    // A binary file given by mistake: said so, never shown.
    if (text.find('\0') != std::string::npos) {
        problems.push_back(path + " is not a catalogue description: it holds binary bytes (NUL)");
        return false;
    }
    return parseCatalogueDescription(text, parentFolderOrWorking(path), path, description, problems);
}

}  // namespace vesk::publish
