/*
 * Reads, writes, lists and removes files for tests, reporting trouble through return values rather
 * than exceptions of its own. The text and byte versions share one reader and one writer, and the
 * tree functions build on makeFolders and writeFile. Existence is judged by lstat, so a dangling
 * link counts as present.
 */
#include "tests/support/TestFiles.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace vesk::test {

bool readFile(const std::string& path, std::string& content) {
    content.clear();
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, n);
    // fread returns 0 both at the end and on an error, so ferror tells them apart; a half-read
    // file is not handed out.
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    if (!ok) content.clear();
    return ok;
}

std::string readFile(const std::string& path) {
    std::string content;
    readFile(path, content);
    return content;
}

std::vector<std::uint8_t> readFileBytes(const std::string& path) {
    const std::string content = readFile(path);
    return std::vector<std::uint8_t>(content.begin(), content.end());
}

namespace {
bool writeBytes(const std::string& path, const void* data, std::size_t size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    bool ok = size == 0 || std::fwrite(data, 1, size, file) == size;
    // fclose stands first so that it runs even after a short write; buffered data may fail to
    // reach the file only here.
    ok = std::fclose(file) == 0 && ok;
    return ok;
}
}  // namespace

bool writeFile(const std::string& path, const std::string& content) {
    return writeBytes(path, content.data(), content.size());
}

bool writeFile(const std::string& path, const std::vector<std::uint8_t>& content) {
    return writeBytes(path, content.data(), content.size());
}

bool replaceFile(const std::string& path, const std::string& content) {
    const std::string temporary = path + ".new";
    if (!writeFile(temporary, content)) return false;
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

bool fileExists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

bool makeFolders(const std::string& path) {
    // The search starts at 1 to pass over a leading slash: /a/b makes /a, then /a/b once no slash
    // is left.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (!part.empty() && mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) break;
    }
    // EEXIST also comes from a plain file of that name, so what counts in the end is whether a
    // folder is there.
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

namespace {
int removeEntry(const char* path, const struct stat*, int type, struct FTW*) {
    if (type == FTW_DP || type == FTW_D)
        rmdir(path);
    else
        unlink(path);
    return 0;  // keep going past failures; the caller checks what is left
}
}  // namespace

bool removeTree(const std::string& path) {
    // FTW_DEPTH gives a folder's contents before the folder, which rmdir needs empty; FTW_PHYS
    // reports links themselves.
    nftw(path.c_str(), removeEntry, 32, FTW_DEPTH | FTW_PHYS);
    return !fileExists(path);
}

bool writeFilesUnder(const std::string& root, const std::map<std::string, std::string>& files) {
    for (const auto& [path, contents] : files) {
        const std::string full = root + "/" + path;
        if (!makeFolders(full.substr(0, full.rfind('/'))) || !writeFile(full, contents)) return false;
    }
    return true;
}

std::string entryAt(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return "none";
    if (S_ISREG(info.st_mode)) return "file";
    if (S_ISDIR(info.st_mode)) return "folder";
    if (S_ISFIFO(info.st_mode)) return "fifo";
    if (S_ISLNK(info.st_mode)) {
        char target[4096];
        const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
        return "-> " + std::string(target, length > 0 ? static_cast<std::size_t>(length) : 0);
    }
    return "other";
}

std::string seededBytes(std::size_t length, std::uint32_t seed) {
    std::string bytes(length, '\0');
    for (char& byte : bytes) {
        // Unsigned arithmetic wraps at 2^32, and the top byte is taken because the low bits repeat
        // soonest. With seed 0 the first state is 1013904223, so the first byte is 60.
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<char>(seed >> 24);
    }
    return bytes;
}

}  // namespace vesk::test
