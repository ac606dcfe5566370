/*
 * Looks through a package's files before it is published and gathers what is wrong with them.
 * sampleFiles comes first: it reads the files in blocks, scans them for secrets and keeps a short
 * head of each. readElfFiles uses those heads to pick the ELF files and loads them whole for the
 * two hub package checks, while the other checks need only names, heads or a build note. The
 * checks return nothing and append to problems, so one run can report many faults; the two
 * functions that read files return false with an error instead.
 */
#include "tools/publish/ReleaseChecks.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include "base/Paths.h"
#include "config/BuildSettings.h"
#include "installer/ElfFile.h"
#include "installer/PackageFormat.h"
#include "installer/PluginJson.h"
#include "installer/PluginLoadCheck.h"
#include "tools/elf/BuildNames.h"
#include "tools/publish/InputFiles.h"
#include "tools/publish/PackageFileWriter.h"
#include "tools/publish/SecretScan.h"

namespace vesk::publish {

namespace {

// Compared with the whole relative path, so a file of this name in a sub-folder does not match.
const std::string kHubLibraryName = "vesk_hub.so";

std::string lowerCase(std::string text) {
    // std::tolower is undefined for negative values, which a plain char above 0x7f can be; hence
    // the cast.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The version-control folder a path runs through ("a/.git"), or empty.
std::string versionControlFolder(const std::string& path) {
    // For "a/.git/config" the first segment is "a"; the second, from 2 to the slash at 6, is
    // ".git", and "a/.git" is returned.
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
    // compare copes with names shorter than two characters: it compares what there is and finds
    // them unequal.
    return name == ".DS_Store" || lower == "thumbs.db" || lower == "desktop.ini" || name.compare(0, 2, "._") == 0;
}

// Settings files that commonly hold passwords and tokens: .env, .env.local, .envrc ...
bool isEnvFileName(const std::string& name) { return name.compare(0, 4, ".env") == 0; }

}  // namespace

std::string sampleHead(const std::string& head, std::uint64_t size) {
    if (size <= 256 || head.size() <= elf::kElfHeaderBytes) return head;
    const std::size_t pem = head.find("-----BEGIN ");
    if (pem == std::string::npos) return head.substr(0, elf::kElfHeaderBytes);
    // For a large file with a marker at 5000, this keeps the ELF header and bytes 5000 to 9095.
    // Past the header, positions in the result are therefore no longer positions in the file.
    return head.substr(0, elf::kElfHeaderBytes) + head.substr(pem, 4096);
}

bool sampleFiles(const std::string& folder, const std::vector<std::string>& files, std::vector<FileSample>& samples,
                 std::string& error) {
    samples.clear();
    std::vector<char> buffer(1048576);
    for (const std::string& file : files) {
        const std::string path = folder + "/" + file;
        // Tested before each file here and around each read below, so an interruption does not
        // have to wait for the end of a large file.
        if (writingInterrupted) {
            error = "interrupted";
            return false;
        }
        int fd = -1;
        std::uint64_t size = 0;
        if (!openRegularFile(path, fd, size, error)) return false;
        FileSample sample;
        sample.path = file;
        sample.size = size;
        SecretScanner scanner;
        bool failed = false;
        for (;;) {
            const ssize_t got = ::read(fd, buffer.data(), buffer.size());
            // A signal that did not ask for an end only cut the read short, so it is tried again.
            if (got < 0 && errno == EINTR && !writingInterrupted) continue;
            if (got < 0 || writingInterrupted) failed = true;
            // Zero is the end of the file and leaves failed unset; an error or an interruption has
            // set it just above.
            if (got <= 0 || writingInterrupted) break;
            const std::size_t length = static_cast<std::size_t>(got);
            // A read may return fewer bytes than asked, so the head can fill over several rounds,
            // but never beyond kSampleBytes.
            if (sample.head.size() < kSampleBytes)
                sample.head.append(buffer.data(), std::min(length, kSampleBytes - sample.head.size()));
            scanner.feed(buffer.data(), length);
            // Once a secret is found the rest need not be read, except that the head must first be
            // as full as the file allows: 10 bytes for a 10-byte file, kSampleBytes for a large
            // one.
            if (!scanner.found().empty() && sample.head.size() >= std::min<std::uint64_t>(size, kSampleBytes)) break;
        }
        // The text is built before close, which could overwrite errno.
        if (failed)
            error =
                writingInterrupted ? std::string("interrupted") : "cannot read " + path + ": " + std::strerror(errno);
        ::close(fd);
        if (failed) return false;
        sample.secret = scanner.finish();
        // Trimmed only after the loop, whose stop test counts on the full length of the head.
        sample.head = sampleHead(sample.head, sample.size);
        samples.push_back(sample);
    }
    return true;
}

void checkEntryNames(const std::vector<std::string>& files, const std::string& label,
                     std::vector<std::string>& problems) {
    for (const std::string& path : files) {
        // This call alone decides whether a name is refused; the tests below only choose the
        // reason to print, and the last one takes whatever the others leave.
        if (isSafeEntryPath(path)) continue;
        bool control = false;
        // The bytes are read as unsigned, so UTF-8 bytes from 0x80 up do not pass for control
        // characters.
        for (unsigned char c : path) control = control || c < 0x20 || c == 0x7f;
        std::string reason;
        if (path.size() > kMaxEntryPathLength)
            reason = "is longer than " + std::to_string(kMaxEntryPathLength) + " bytes";
        else if (control)
            reason = "holds a control character";
        else if (path.find('\\') != std::string::npos)
            reason = "holds a backslash";
        else
            reason = "has an empty, \".\" or \"..\" part";
        problems.push_back(label + printableText(path) + ": the name " + reason + "; the hub refuses it");
    }
}

void checkSecretsAndLitter(const std::vector<FileSample>& samples, const CommandOptions& options,
                           const std::string& label, std::vector<std::string>& problems) {
    // Holds the folders already named, so that a .git folder with thousands of files gives one
    // problem rather than thousands.
    std::set<std::string> reportedFolders;
    for (const FileSample& sample : samples) {
        // Allowed files drop out before the folder test, so a version-control folder is reported
        // only if it holds a file that is not allowed.
        if (isAllowedFile(options, sample.path)) continue;
        const std::string where = label + sample.path;
        const std::string versionControl = versionControlFolder(sample.path);
        if (!versionControl.empty()) {
            if (reportedFolders.insert(versionControl).second)
                problems.push_back(label + versionControl + "/ is a version-control folder");
            continue;
        }
        // A file gets one problem at most, the secret first: a .env file with a key in it is
        // reported for the key.
        if (!sample.secret.empty())
            problems.push_back(where + " holds " + sample.secret);
        else if (isEnvFileName(lastComponent(sample.path)))
            problems.push_back(where + " is a .env file (settings that hold passwords and tokens)");
        else if (isLitterName(lastComponent(sample.path)))
            problems.push_back(where + " is desktop litter");
    }
}

void checkProcessors(const std::vector<FileSample>& samples, const std::string& build, const CommandOptions& options,
                     const std::string& label, std::vector<std::string>& problems) {
    for (const FileSample& sample : samples) {
        // The trimmed head is enough here, because sampleHead keeps the ELF header of any file
        // that has one.
        if (!elf::looksLikeElf(sample.head.data(), sample.head.size())) continue;
        elf::ElfIdentity identity;
        std::string error;
        if (!elf::readElfIdentity(sample.head.data(), sample.head.size(), identity, error)) {
            problems.push_back(label + sample.path + ": " + error);
            continue;
        }
        const std::string processor = elf::processorName(identity);
        // An allowed processor passes whatever the build is.
        if (options.allowProcessors.count(processor)) continue;
        if (!elf::fitsBuild(processor, build))
            problems.push_back(label + sample.path + " is built for " + processor + ", not for " +
                               elf::buildProcessors(build) +
                               (processor == "arm32-softfloat" ? " (the MPC needs the hard-float ABI)" : ""));
    }
}

void checkHubBuildNote(const HubBuildNote& note, const HubExpectation& expected, const CommandOptions& options,
                       const std::string& label, std::vector<std::string>& problems) {
    // Anything but the exact text "release" counts as testing, an empty variant included.
    const bool testing = note.variant != "release";
    if (testing && !options.allowHub.count("testing")) {
        // One problem is enough here: the build has to be replaced, so its other settings are not
        // compared. If testing builds are allowed, the version below is still checked.
        problems.push_back(label + " is a " + note.variant +
                           " build of the hub (its origin and key can come from the environment); build the "
                           "release variant (vesk_hub)");
        return;
    }
    // A testing build takes its origin and key at run time; its built-in ones say nothing.
    if (!testing && note.origin != expected.site && !options.allowHub.count("origin"))
        problems.push_back(label + " is built for the catalogue at " + note.origin + ", not " + expected.site +
                           ": every hub that installs it would check the wrong server");
    // The keys as one ;-separated list, in lower case.
    std::string keys;
    bool carriesKey = false;
    // One matching key among several is enough, and the case of the hex digits does not matter.
    // The joined list serves only the message; with no keys at all, carriesKey stays false.
    for (const std::string& key : note.keys) {
        keys += (keys.empty() ? "" : ";") + lowerCase(key);
        carriesKey = carriesKey || lowerCase(key) == lowerCase(expected.keyHex);
    }
    if (!testing && !carriesKey && !options.allowHub.count("key"))
        problems.push_back(label + " is built with the public key " + keys + ", not the one of this signing key (" +
                           lowerCase(expected.keyHex) +
                           "): every hub that installs it would refuse the next catalogue");
    // Compared as text, so "1.2" and "1.2.0" count as different versions. This applies to testing
    // builds too.
    if (note.version != expected.version && !options.allowHub.count("version"))
        problems.push_back(label + " is version " + note.version + ", but the hub line says " + expected.version +
                           ": the hub would offer itself the update again and again");
}

void checkHubLibraries(const std::vector<std::pair<std::string, std::string>>& elfFiles, const HubExpectation& expected,
                       const CommandOptions& options, const std::string& label, std::vector<std::string>& problems) {
    bool anyNote = false;
    for (const auto& [path, bytes] : elfFiles) {
        HubBuildNote note;
        std::string error;
        const BuildNoteRead read = readHubBuildNote(bytes.data(), bytes.size(), note, error);
        // Libraries without a note are passed over, since a hub package may carry others beside
        // the hub's own.
        if (read == BuildNoteRead::absent) continue;
        // A damaged or incomplete note does not set anyNote, so a package with only such a library
        // gets this problem and the one after the loop.
        if (read != BuildNoteRead::complete) {
            problems.push_back(label + path + ": " +
                               (read == BuildNoteRead::incomplete ? "its build note is incomplete" : error));
            continue;
        }
        anyNote = true;
        checkHubBuildNote(note, expected, options, label + path, problems);
    }
    if (!anyNote)
        problems.push_back(label + "no hub library carrying its build settings (a " + kHubBuildNoteSection +
                           " section): nothing shows it is built for this catalogue");
}

void checkHubPackage(const std::vector<FileSample>& samples,
                     const std::vector<std::pair<std::string, std::string>>& elfFiles, const std::string* pluginJson,
                     const std::string& build, const HubExpectation& expected, const CommandOptions& options,
                     const std::string& label, std::vector<std::string>& problems) {
    bool libraryAtTop = false;
    std::string elsewhere;
    for (const FileSample& sample : samples) {
        if (sample.path == kHubLibraryName) {
            libraryAtTop = true;
            continue;
        }
        const std::string name = lastComponent(sample.path);
        // Finds ".so" anywhere in the name, so vesk_hub.so.debug and libx.so.1 are listed too. The
        // list only helps to explain a missing top-level library; it raises no problem by itself.
        const bool libraryName = name.find(".so") != std::string::npos;
        if (libraryName || elf::looksLikeElf(sample.head.data(), sample.head.size()))
            elsewhere += (elsewhere.empty() ? "" : ", ") + sample.path;
    }
    if (!libraryAtTop) {
        problems.push_back(
            label + "no " + kHubLibraryName +
            " at the top of the hub's package: the hub's update would lose its library" +
            (elsewhere.empty() ? std::string(" (it carries no library)") : " (it carries " + elsewhere + ")"));
    } else {
        // Points into the caller's elfFiles and stays null when the file did not look like ELF and
        // so was not collected there.
        const std::string* bytes = nullptr;
        for (const auto& [path, whole] : elfFiles)
            if (path == kHubLibraryName) bytes = &whole;
        elf::ElfIdentity identity;
        std::string error;
        // The order matters: the bytes must exist before the header is read, and the loader tests
        // run only on a header that could be read. Whichever test fails leaves its reason in
        // error.
        if (bytes == nullptr) {
            problems.push_back(label + kHubLibraryName + " is not an ELF library (or over " +
                               std::to_string(kMaxWholeElfBytes) + " bytes)");
        } else if (!elf::readElfIdentity(bytes->data(), bytes->size(), identity, error) ||
                   !elf::isLoadableSharedLibrary(bytes->data(), bytes->size(), error)) {
            problems.push_back(label + kHubLibraryName + " is not a library the hub can load (" + error + ")");
        } else {
            const std::string processor = elf::processorName(identity);
            // A wrong processor does not end the checks. An arm32 library in an arm64 package is
            // reported here and, as it fits "any", still goes through the load check below.
            if (!options.allowProcessors.count(processor) && !elf::fitsBuild(processor, build))
                problems.push_back(label + kHubLibraryName + " at the top is built for " + processor + ", not for " +
                                   elf::buildProcessors(build));
            // An MPC loads it with its own C library, which may be as old as
            // the floor the ARM builds keep. (A library for a processor no
            // MPC has, named with --allow-processor, has no such device.)
            const std::string problem = elf::fitsBuild(processor, "any")
                                            ? pluginLoadProblem(bytes->data(), bytes->size(), VESK_BUILD_GLIBC_FLOOR)
                                            : std::string();
            if (!problem.empty())
                problems.push_back(label + kHubLibraryName + " " + problem + ": an MPC with C library " +
                                   VESK_BUILD_GLIBC_FLOOR + " could not load it, and would be left without a hub");
        }
    }
    // A missing plugin.json is a problem even with the version exception, which only excuses a
    // version that differs or is absent from the file.
    if (pluginJson == nullptr) {
        problems.push_back(label + "no plugin.json at the top of the hub's package naming version " + expected.version);
        return;
    }
    const std::string version = pluginJsonVersion(*pluginJson);
    // An empty version stands for a plugin.json that names none, and the message says so.
    if (version != expected.version && !options.allowHub.count("version"))
        problems.push_back(label + "plugin.json names " +
                           (version.empty() ? std::string("no version") : "version " + version) +
                           ", but the hub line says " + expected.version);
}

bool readElfFiles(const std::string& folder, const std::vector<FileSample>& samples,
                  std::vector<std::pair<std::string, std::string>>& elfFiles, std::string& error) {
    elfFiles.clear();
    for (const FileSample& sample : samples) {
        if (!elf::looksLikeElf(sample.head.data(), sample.head.size())) continue;
        std::string bytes;
        // The first failed read ends the work and leaves elfFiles with only the libraries read
        // before it, so callers must not use the list after false.
        if (!readLimitedFile(folder + "/" + sample.path, kMaxWholeElfBytes, "a library checked for its build note",
                             bytes, error))
            return false;
        // Moved, because a library can be as large as kMaxWholeElfBytes. The path stays relative
        // to the folder, as checkHubPackage needs to find the hub library by name.
        elfFiles.emplace_back(sample.path, std::move(bytes));
    }
    return true;
}

}  // namespace vesk::publish
