#pragma once
// Small file utilities for the installer's tests (which run as root);
// temporary folders are tests/support/TempDir.h, tmpfs mounts
// tests/support/ScopedMount.h.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "installer/FileHelpers.h"
#include "installer/InstallFailure.h"
#include "installer/PackageWriter.h"
#include "tests/support/ScopedMount.h"
#include "tests/support/TempDir.h"

namespace vesk {

// A failure as a failed check shows it: its kind by number, then what it names.
inline std::ostream& operator<<(std::ostream& out, const InstallFailure& failure) {
    return out << "install fault " << static_cast<int>(failure.kind) << " (" << failure.about << ") " << failure.detail;
}
inline void PrintTo(InstallFault fault, std::ostream* out) { *out << "install fault " << static_cast<int>(fault); }

}  // namespace vesk

namespace vesk::test {

// The whole-file helpers of tests/support/TestFiles.h, declared here alone:
// that header's makeFolders and removeTree would make the installer's own,
// which these tests call, ambiguous.
bool writeFile(const std::string& path, const std::string& content);
bool writeFile(const std::string& path, const std::vector<std::uint8_t>& content);
std::string readFile(const std::string& path);

// The plug-in folder the installer tests unpack into.
inline const std::string kFolder = "Studio Vesk - VST - Fernwell";

// A package of one entry that declares declaredLength bytes and holds data.
inline std::vector<std::uint8_t> oneEntry(const std::string& path, std::uint64_t declaredLength,
                                          const std::string& data) {
    std::vector<std::uint8_t> out;
    appendPackageHeader(out, 1);
    appendEntryHeader(out, path, declaredLength);
    appendBytes(out, data);
    return out;
}

// True when something (even a dangling link) is at path.
inline bool exists(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

// Long contents are shown by size and hash, so a failing comparison stays readable.
inline std::string summarize(const std::string& contents) {
    if (contents.size() <= 256) return contents;
    return "<" + std::to_string(contents.size()) + " bytes, hash " +
           std::to_string(std::hash<std::string>()(contents)) + ">";
}

// Everything below root by relative path: a file's contents, "<folder>" for a
// folder, "-> target" for a symbolic link (never followed).
inline void readTreeInto(const std::string& root, const std::string& relative,
                         std::map<std::string, std::string>& tree) {
    std::vector<std::string> names;
    (void)listFolder(relative.empty() ? root : root + "/" + relative, names);
    for (const std::string& name : names) {
        const std::string child = relative.empty() ? name : relative + "/" + name;
        const std::string full = root + "/" + child;
        struct stat info;
        if (::lstat(full.c_str(), &info) != 0) continue;
        if (S_ISLNK(info.st_mode)) {
            char target[4096];
            const ssize_t length = ::readlink(full.c_str(), target, sizeof target);
            tree[child] = "-> " + std::string(target, length > 0 ? static_cast<std::size_t>(length) : 0);
        } else if (S_ISDIR(info.st_mode)) {
            tree[child] = "<folder>";
            readTreeInto(root, child, tree);
        } else {
            tree[child] = summarize(readFile(full));
        }
    }
}

inline std::map<std::string, std::string> readTree(const std::string& root) {
    std::map<std::string, std::string> tree;
    readTreeInto(root, "", tree);
    return tree;
}

// The installer's two ways in: a package in memory, or a downloaded file.
enum class Variant { Data, File };
inline const Variant kVariants[] = {Variant::Data, Variant::File};
inline const char* variantName(Variant variant) { return variant == Variant::Data ? "from memory" : "from a file"; }

}  // namespace vesk::test
