#include "tools/publish/ReleaseChecks.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include "base/Paths.h"
#include "tools/elf/ElfFile.h"
#include "tools/publish/WholeFile.h"

namespace vesk::publish {

namespace {

const char kHubNoteSection[] = ".note.vesk.hub";

std::string lowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The version-control folder a path runs through ("a/.git"), or empty.
std::string versionControlFolder(const std::string& path) {
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos) break;  // the last segment is the file itself
        const std::string segment = path.substr(start, slash - start);
        if (segment == ".git" || segment == ".svn" || segment == ".hg") return path.substr(0, slash);
        start = slash + 1;
    }
    return "";
}

bool isLitterName(const std::string& name) {
    const std::string lower = lowerCase(name);
    return name == ".DS_Store" || lower == "thumbs.db" || lower == "desktop.ini" || name.compare(0, 2, "._") == 0;
}

bool isHexText(const std::string& text) {
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// A vesk-publish secret key: 128 hex digits, perhaps with a line end or blanks around.
bool holdsSecretKey(const FileSample& sample) {
    if (sample.size > 256) return false;
    const std::size_t first = sample.head.find_first_not_of(" \t\r\n");
    const std::size_t last = sample.head.find_last_not_of(" \t\r\n");
    if (first == std::string::npos) return false;
    const std::string core = sample.head.substr(first, last - first + 1);
    return core.size() == 128 && isHexText(core);
}

bool holdsPemPrivateKey(const FileSample& sample) {
    const std::size_t begin = sample.head.find("-----BEGIN ");
    return begin != std::string::npos && sample.head.find("PRIVATE KEY-----", begin) != std::string::npos;
}

std::string field(const std::string& text, const std::string& name) {
    const std::string key = name + "=";
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (text.compare(start, key.size(), key) == 0) return text.substr(start + key.size(), end - start - key.size());
        start = end + 1;
    }
    return "";
}

}  // namespace

std::string sampleHead(const std::string& head, std::uint64_t size) {
    if (size <= 256 || head.size() <= elf::kElfHeaderBytes) return head;
    const std::size_t pem = head.find("-----BEGIN ");
    if (pem == std::string::npos) return head.substr(0, elf::kElfHeaderBytes);
    return head.substr(0, elf::kElfHeaderBytes) + head.substr(pem, 4096);
}

bool sampleFiles(const std::string& folder, const std::vector<std::string>& files, std::vector<FileSample>& samples,
                 std::string& error) {
    samples.clear();
    std::vector<char> buffer(kSampleBytes);
    for (const std::string& file : files) {
        const std::string path = folder + "/" + file;
        std::FILE* in = std::fopen(path.c_str(), "rb");
        if (!in) {
            error = "cannot read " + path + ": " + std::strerror(errno);
            return false;
        }
        FileSample sample;
        sample.path = file;
        const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), in);
        sample.head.assign(buffer.data(), got);
        if (std::fseek(in, 0, SEEK_END) == 0) {
            const long long end = ftello(in);
            sample.size = end > 0 ? static_cast<std::uint64_t>(end) : 0;
        }
        std::fclose(in);
        sample.head = sampleHead(sample.head, sample.size);
        samples.push_back(sample);
    }
    return true;
}

void checkSecretsAndLitter(const std::vector<FileSample>& samples, const CommandOptions& options,
                           const std::string& label, std::vector<std::string>& problems) {
    std::set<std::string> reportedFolders;
    for (const FileSample& sample : samples) {
        if (isAllowedFile(options, sample.path)) continue;
        const std::string where = label + sample.path;
        const std::string versionControl = versionControlFolder(sample.path);
        if (!versionControl.empty()) {
            if (reportedFolders.insert(versionControl).second)
                problems.push_back(label + versionControl + "/ is a version-control folder");
            continue;
        }
        if (holdsSecretKey(sample))
            problems.push_back(where + " holds a vesk-publish secret key");
        else if (holdsPemPrivateKey(sample))
            problems.push_back(where + " holds a PEM private key");
        else if (isLitterName(lastComponent(sample.path)))
            problems.push_back(where + " is desktop litter");
    }
}

void checkProcessors(const std::vector<FileSample>& samples, const std::string& build, const CommandOptions& options,
                     const std::string& label, std::vector<std::string>& problems) {
    for (const FileSample& sample : samples) {
        if (!elf::looksLikeElf(sample.head.data(), sample.head.size())) continue;
        elf::ElfIdentity identity;
        std::string error;
        if (!elf::readElfIdentity(sample.head.data(), sample.head.size(), identity, error)) {
            problems.push_back(label + sample.path + ": " + error);
            continue;
        }
        const std::string processor = elf::processorName(identity);
        if (options.allowProcessors.count(processor)) continue;
        const bool fits = build == "any" ? (processor == "arm64" || processor == "arm32") : processor == build;
        if (!fits)
            problems.push_back(label + sample.path + " is built for " + processor + ", not for " +
                               (build == "any" ? std::string("arm64 or arm32") : build) +
                               (processor == "arm32-softfloat" ? " (the MPC needs the hard-float ABI)" : ""));
    }
}

bool readHubBuildNote(const std::string& elfBytes, bool& found, HubBuildNote& note, std::string& error) {
    std::string descriptor;
    if (!elf::readElfNote(elfBytes.data(), elfBytes.size(), kHubNoteSection, found, descriptor, error)) return false;
    if (!found) return true;
    note.origin = field(descriptor, "origin");
    // One "key" line per key the hub trusts; kept as one ;-separated list.
    for (std::size_t at = 0; at < descriptor.size();) {
        std::size_t end = descriptor.find('\n', at);
        if (end == std::string::npos) end = descriptor.size();
        if (descriptor.compare(at, 4, "key=") == 0)
            note.key += (note.key.empty() ? "" : ";") + lowerCase(descriptor.substr(at + 4, end - at - 4));
        at = end + 1;
    }
    note.version = field(descriptor, "version");
    note.variant = field(descriptor, "variant");
    if (note.origin.empty() || note.key.empty() || note.version.empty() || note.variant.empty()) {
        error = "its build note is incomplete";
        return false;
    }
    return true;
}

void checkHubBuildNote(const HubBuildNote& note, const HubExpectation& expected, const CommandOptions& options,
                       const std::string& label, std::vector<std::string>& problems) {
    const bool testing = note.variant != "release";
    if (testing && !options.allowHub.count("testing")) {
        problems.push_back(label + " is a " + note.variant +
                           " build of the hub (its origin and key can come from the environment); build the "
                           "release variant (vesk_hub)");
        return;
    }
    // A testing build takes its origin and key at run time; its built-in ones say nothing.
    if (!testing && note.origin != expected.site && !options.allowHub.count("origin"))
        problems.push_back(label + " is built for the catalogue at " + note.origin + ", not " + expected.site +
                           ": every hub that installs it would check the wrong server");
    const bool carriesKey = (";" + note.key + ";").find(";" + lowerCase(expected.keyHex) + ";") != std::string::npos;
    if (!testing && !carriesKey && !options.allowHub.count("key"))
        problems.push_back(label + " is built with the public key " + note.key +
                           ", not the one of this signing key (" + lowerCase(expected.keyHex) +
                           "): every hub that installs it would refuse the next catalogue");
    if (note.version != expected.version && !options.allowHub.count("version"))
        problems.push_back(label + " is version " + note.version + ", but the hub line says " + expected.version +
                           ": the hub would offer itself the update again and again");
}

void checkHubLibraries(const std::vector<std::pair<std::string, std::string>>& elfFiles,
                       const HubExpectation& expected, const CommandOptions& options, const std::string& label,
                       std::vector<std::string>& problems) {
    bool anyNote = false;
    for (const auto& [path, bytes] : elfFiles) {
        bool found = false;
        HubBuildNote note;
        std::string error;
        if (!readHubBuildNote(bytes, found, note, error)) {
            problems.push_back(label + path + ": " + error);
            continue;
        }
        if (!found) continue;
        anyNote = true;
        checkHubBuildNote(note, expected, options, label + path, problems);
    }
    if (!anyNote)
        problems.push_back(label + "no hub library carrying its build settings (a .note.vesk.hub section): "
                                   "nothing shows it is built for this catalogue");
}

bool readElfFiles(const std::string& folder, const std::vector<FileSample>& samples,
                  std::vector<std::pair<std::string, std::string>>& elfFiles, std::string& error) {
    elfFiles.clear();
    for (const FileSample& sample : samples) {
        if (!elf::looksLikeElf(sample.head.data(), sample.head.size())) continue;
        std::string bytes;
        if (!readWholeFile(folder + "/" + sample.path, bytes, error)) return false;
        elfFiles.emplace_back(sample.path, std::move(bytes));
    }
    return true;
}

}  // namespace vesk::publish
