#include "tools/publish/SecretScan.h"

#include <unistd.h>

#include <algorithm>
#include <array>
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

// Where each run of exactly `length` hex digits starts.
std::vector<std::size_t> hexRuns(const std::string& line, std::size_t length) {
    std::vector<std::size_t> starts;
    std::size_t run = 0;
    for (std::size_t i = 0; i <= line.size(); ++i) {
        if (i < line.size() && isHex(line[i])) {
            ++run;
            continue;
        }
        if (run == length) starts.push_back(i - run);
        run = 0;
    }
    return starts;
}

// A run of exactly 128 hex digits: a 64-byte Ed25519 secret key.
bool holdsKeyDigits(const std::string& line) { return !hexRuns(line, 128).empty(); }

// The names that make a run of hex digits on a line a secret.
const char* const kSecretNames[] = {"SECRET", "TOKEN", "PASSWORD", "PRIVATE", "SEED"};

bool namesSecret(const std::string& upper) {
    for (const char* name : kSecretNames)
        if (upper.find(name) != std::string::npos) return true;
    return false;
}

// "KEY" as the end of a compound name (SIGNING_KEY, API-KEY, APIKEY), not a
// word of its own: a hub library's build note carries its public key as
// "key=" and 64 hex digits.
bool namesCompoundKey(const std::string& upper) {
    for (std::size_t at = upper.find("KEY"); at != std::string::npos; at = upper.find("KEY", at + 1)) {
        if (at == 0) continue;
        const unsigned char before = static_cast<unsigned char>(upper[at - 1]);
        if (std::isalnum(before) || before == '_' || before == '-') return true;
    }
    return false;
}

// A 64-hex-digit secret (an Ed25519 seed, which is the whole signing key, an
// HMAC key, a token): the digits named just before them, on the same line,
// as a secret, a seed, a token, a password or a compound key name; a line
// that names a public key only is not one.
bool holdsNamedSeed(const std::string& line) {
    constexpr std::size_t kNameReach = 48;
    for (std::size_t start : hexRuns(line, 64)) {
        const std::size_t from = start > kNameReach ? start - kNameReach : 0;
        const std::string before = upperCase(line.substr(from, start - from));
        const bool secret = namesSecret(before);
        if (secret || (namesCompoundKey(before) && before.find("PUBLIC") == std::string::npos)) return true;
    }
    return false;
}

bool isTokenCharacter(char c, const char* extra) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || (c != '\0' && std::strchr(extra, c) != nullptr);
}

// A token format of a cloud or code-hosting service: a fixed prefix at the
// start of a word, then at least `least` characters of its alphabet.
struct TokenFormat {
    const char* prefix;
    std::size_t least;
    const char* extra;  // characters besides letters and digits
    bool upperOnly;     // letters and digits in upper case only (AWS key ids)
    const char* what;
};

const TokenFormat kTokenFormats[] = {
    {"ghp_", 36, "", false, "a GitHub token"},
    {"gho_", 36, "", false, "a GitHub token"},
    {"ghu_", 36, "", false, "a GitHub token"},
    {"ghs_", 36, "", false, "a GitHub token"},
    {"ghr_", 36, "", false, "a GitHub token"},
    {"github_pat_", 22, "_", false, "a GitHub token"},
    {"glpat-", 20, "_-", false, "a GitLab token"},
    {"AKIA", 16, "", true, "an AWS access key"},
    {"ASIA", 16, "", true, "an AWS access key"},
    {"xoxb-", 10, "-", false, "a Slack token"},
    {"xoxp-", 10, "-", false, "a Slack token"},
    {"xoxa-", 10, "-", false, "a Slack token"},
    {"xoxr-", 10, "-", false, "a Slack token"},
    {"xoxs-", 10, "-", false, "a Slack token"},
    {"AIza", 35, "_-", false, "a Google API key"},
    {"sk_live_", 24, "", false, "a Stripe secret key"},
    {"rk_live_", 24, "", false, "a Stripe secret key"},
    {"npm_", 36, "", false, "an npm token"},
    {"pypi-AgEIcHlwaS5vcmc", 50, "_-", false, "a PyPI token"},
};

std::string tokenIn(const std::string& line) {
    for (const TokenFormat& format : kTokenFormats) {
        const std::size_t prefixLength = std::strlen(format.prefix);
        for (std::size_t at = line.find(format.prefix); at != std::string::npos;
             at = line.find(format.prefix, at + 1)) {
            if (at > 0 && isTokenCharacter(line[at - 1], format.extra)) continue;
            std::size_t end = at + prefixLength;
            while (end < line.size() && isTokenCharacter(line[end], format.extra) &&
                   !(format.upperOnly && std::islower(static_cast<unsigned char>(line[end]))))
                ++end;
            if (end - at - prefixLength >= format.least) return format.what;
        }
    }
    // An AWS secret access key has no prefix: 40 characters of base 64 after its name.
    const char kName[] = "secret_access_key";
    const auto where = std::search(line.begin(), line.end(), kName, kName + 17,
                                   [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
    if (where != line.end()) {
        const std::size_t name = static_cast<std::size_t>(where - line.begin());
        std::size_t at = name + 17;
        while (at < line.size() && (line[at] == ' ' || line[at] == '=' || line[at] == ':' || line[at] == '"' ||
                                    line[at] == '\'' || line[at] == '\t'))
            ++at;
        std::size_t end = at;
        while (end < line.size() && isTokenCharacter(line[end], "/+")) ++end;
        if (end - at >= 40) return "an AWS secret access key";
    }
    return "";
}

// Whether a line holds a run of the characters a token or key is written in: every form
// looked for holds one of at least kShortestSecretRun, which most lines of
// text and binary data do not, so they are passed over at once.
constexpr std::size_t kShortestSecretRun = 15;

bool holdsTokenRun(const std::string& line) {
    static const auto kInRun = [] {
        std::array<bool, 256> table{};
        for (int c = 0; c < 256; ++c)
            table[static_cast<std::size_t>(c)] = isTokenCharacter(static_cast<char>(c), "_-+/=");
        return table;
    }();
    std::size_t run = 0;
    for (char c : line) {
        run = kInRun[static_cast<unsigned char>(c)] ? run + 1 : 0;
        if (run >= kShortestSecretRun) return true;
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
    if (!holdsTokenRun(line_)) return;
    if (line_.size() >= 128 && holdsKeyDigits(line_)) {
        const std::string upper = upperCase(line_);
        if (upper.find("KEY") != std::string::npos || namesSecret(upper)) {
            found_ = "a vesk-publish secret key";
            return;
        }
    }
    if (line_.size() >= 64 && holdsNamedSeed(line_)) {
        found_ = "a secret of 64 hex digits (a signing key's seed, which is the whole key, or a token)";
        return;
    }
    found_ = tokenIn(line_);
}

void SecretScanner::feed(const char* data, std::size_t size) {
    if (start_.size() <= kKeyFileBytes) start_.append(data, std::min(size, kKeyFileBytes + 1 - start_.size()));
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
