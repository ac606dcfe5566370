/*
 * Looks for private keys in data that arrives in pieces of any size. feed joins the pieces into
 * lines and checkLine tests each one for PEM, OpenSSH and PGP markers and for a long hex key
 * beside a telling name. finish tests the last line and then the case of a small file that is
 * nothing but a key, so it must be called after the last feed. The first find stays, and later
 * data is no longer searched.
 */
#include "tools/publish/SecretScan.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "tools/publish/InputFiles.h"

namespace vesk::publish {

namespace {

// A line longer than this is looked at in parts; the tail kept across parts
// is long enough to hold any marker or a named key.
constexpr std::size_t kMaxLineBytes = 16384;
constexpr std::size_t kKeptTailBytes = 1024;
// A key file written by keygen: 128 hex digits and a line end, perhaps blanks.
constexpr std::size_t kKeyFileBytes = 256;

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

std::string upperCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A run of exactly 128 hex digits: a 64-byte Ed25519 secret key.
bool holdsKeyDigits(const std::string& line) {
    std::size_t run = 0;
    // Goes one step past the end so that a run reaching the end of the line is closed and tested
    // too. A run of 130 digits does not count.
    for (std::size_t i = 0; i <= line.size(); ++i) {
        if (i < line.size() && isHex(line[i])) {
            ++run;
            continue;
        }
        if (run == 128) return true;
        run = 0;
    }
    return false;
}

// Blanks may stand only before and after the digits; one between them makes the length or the
// digit test fail.
bool isWholeKeyFile(const std::string& bytes) {
    const std::size_t first = bytes.find_first_not_of(" \t\r\n");
    const std::size_t last = bytes.find_last_not_of(" \t\r\n");
    if (first == std::string::npos || last - first + 1 != 128) return false;
    for (std::size_t i = first; i <= last; ++i)
        if (!isHex(bytes[i])) return false;
    return true;
}

}  // namespace

void SecretScanner::checkLine() {
    if (!found_.empty()) return;
    const std::size_t begin = line_.find("-----BEGIN ");
    if (begin != std::string::npos) {
        if (line_.find("PGP PRIVATE KEY BLOCK-----", begin) != std::string::npos)
            found_ = "a PGP private key";
        else if (line_.find("OPENSSH PRIVATE KEY-----", begin) != std::string::npos)
            found_ = "an OpenSSH private key";
        else if (line_.find("PRIVATE KEY-----", begin) != std::string::npos)
            found_ = "a PEM private key";
        if (!found_.empty()) return;
    }
    // A SHA-512 digest is 128 hex digits as well, so the digits count only when the same line also
    // names a key, secret or the like, in any case.
    if (line_.size() >= 128 && holdsKeyDigits(line_)) {
        const std::string upper = upperCase(line_);
        for (const char* name : {"KEY", "SECRET", "TOKEN", "PASSWORD", "PRIVATE"}) {
            if (upper.find(name) != std::string::npos) {
                found_ = "a vesk-publish secret key";
                return;
            }
        }
    }
}

void SecretScanner::feed(const char* data, std::size_t size) {
    // Keeps at most 257 bytes, enough for every file that finish may treat as a bare key.
    if (start_.size() <= kKeyFileBytes)
        start_.append(data, std::min(size, kKeyFileBytes + 1 - start_.size()));
    size_ += size;
    while (size > 0 && found_.empty()) {
        const char* end = static_cast<const char*>(std::memchr(data, '\n', size));
        const std::size_t length = end ? static_cast<std::size_t>(end - data) : size;
        line_.append(data, length);
        if (end) {
            checkLine();
            line_.clear();
            data += length + 1;
            size -= length + 1;
        } else {
            data += length;
            size = 0;
        }
        // Data without line ends is tested and then cut to its last 1024 bytes. The next piece is
        // joined to those, so a marker split between two pieces is still seen whole.
        if (line_.size() > kMaxLineBytes) {
            checkLine();
            line_.erase(0, line_.size() - kKeptTailBytes);
        }
    }
}

const std::string& SecretScanner::finish() {
    checkLine();
    line_.clear();
    // A bare key has no name beside it for checkLine to find, so the size of the whole input
    // stands in for one.
    if (found_.empty() && size_ <= kKeyFileBytes && isWholeKeyFile(start_)) found_ = "a vesk-publish secret key";
    return found_;
}

bool scanFileForSecrets(const std::string& path, std::string& found, std::string& error) {
    found.clear();
    int fd = -1;
    std::uint64_t size = 0;
    if (!openRegularFile(path, fd, size, error)) return false;
    SecretScanner scanner;
    std::vector<char> buffer(1048576);
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = "cannot read " + path + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        // Stops at the end of the file or at the first find, as reading on could not change the
        // answer.
        if (got == 0 || !scanner.found().empty()) break;
        scanner.feed(buffer.data(), static_cast<std::size_t>(got));
    }
    ::close(fd);
    found = scanner.finish();
    return true;
}

}  // namespace vesk::publish
