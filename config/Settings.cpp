#include "config/Settings.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "base/Hex.h"
#include "config/BuildSettings.h"

namespace vesk {
namespace {

// The test variant of the hub lets the tests point it at their own loopback
// server (whose port is only known at run time), key and CA. The release
// variant is compiled without this and uses the built-in values only.
std::string setting(const char* builtIn, const char* overrideVariable) {
#ifdef VESK_TEST_OVERRIDES
    const char* value = std::getenv(overrideVariable);
    if (value != nullptr && *value != '\0') return value;
#else
    (void)overrideVariable;
#endif
    return builtIn;
}

// All zero unless hex is exactly 64 hex digits.
std::array<std::uint8_t, 32> decodeKey(const std::string& hex) {
    std::array<std::uint8_t, 32> key{};
    std::vector<std::uint8_t> bytes;
    if (hex.size() != 64 || !decodeHex(hex, bytes)) return key;
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return key;
}

// The ;-separated list of keys, in order.
std::vector<std::array<std::uint8_t, 32>> decodeKeys(const std::string& list) {
    std::vector<std::array<std::uint8_t, 32>> keys;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = list.find(';', start);
        keys.push_back(decodeKey(list.substr(start, end == std::string::npos ? std::string::npos : end - start)));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return keys;
}

}  // namespace

const std::string& serverOrigin() {
    static const std::string origin = setting(VESK_BUILD_SERVER_ORIGIN, "VESK_TEST_SERVER_ORIGIN");
    return origin;
}

const std::string& serverHost() {
    static const std::string host = [] {
        const std::string& origin = serverOrigin();
        const std::string scheme = "https://";
        return origin.compare(0, scheme.size(), scheme) == 0 ? origin.substr(scheme.size()) : origin;
    }();
    return host;
}

const std::vector<std::array<std::uint8_t, 32>>& manifestPublicKeys() {
    static const std::vector<std::array<std::uint8_t, 32>> keys =
        decodeKeys(setting(VESK_BUILD_MANIFEST_PUBLIC_KEY, "VESK_TEST_MANIFEST_PUBLIC_KEY"));
    return keys;
}

const std::string& caBundlePath() {
    static const std::string path = setting(VESK_BUILD_CA_BUNDLE, "VESK_TEST_CA_BUNDLE");
    return path;
}

long transferTimeLimitMs(long seconds) {
    const long milliseconds = seconds * 1000;
#ifdef VESK_TEST_OVERRIDES
    // Tests of the time limits divide them so that a slow server trips them fast.
    const char* divisor = std::getenv("VESK_TEST_TIME_LIMIT_DIVISOR");
    if (divisor != nullptr) {
        long d = std::strtol(divisor, nullptr, 10);
        if (d > 1) return milliseconds / d > 0 ? milliseconds / d : 1;
    }
#endif
    return milliseconds;
}

long retryTimeDivisor() {
#ifdef VESK_TEST_OVERRIDES
    // Tests of retries divide the pauses and budgets so that minutes pass in seconds.
    const char* divisor = std::getenv("VESK_TEST_RETRY_DIVISOR");
    if (divisor != nullptr) {
        long d = std::strtol(divisor, nullptr, 10);
        if (d > 1) return d;
    }
#endif
    return 1;
}

std::int64_t monotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::int64_t nanoseconds = static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
#ifdef VESK_TEST_OVERRIDES
    // Tests of time-outs move the clock by writing an offset (nanoseconds) to this file.
    if (const char* offsetFile = std::getenv("VESK_TEST_CLOCK_OFFSET_FILE")) {
        if (FILE* file = std::fopen(offsetFile, "r")) {
            long long offset = 0;
            if (std::fscanf(file, "%lld", &offset) == 1) nanoseconds += offset;
            std::fclose(file);
        }
    }
#endif
    return nanoseconds;
}

std::int64_t idlePauseNanoseconds() {
    std::int64_t nanoseconds = 100000000;
#ifdef VESK_TEST_OVERRIDES
    if (const char* milliseconds = std::getenv("VESK_TEST_IDLE_PAUSE_MS")) {
        const long long value = std::atoll(milliseconds);
        if (value > 0) nanoseconds = value * 1000000LL;
    }
#endif
    return nanoseconds;
}

#ifdef VESK_TEST_OVERRIDES
namespace {
// The request file names the exception to throw and, for a chunk, its
// number; it is removed once it fired, so only one place fails once.
void throwWhenRequested(const char* variable, long long chunk) {
    const char* requestFile = std::getenv(variable);
    if (requestFile == nullptr) return;
    FILE* file = std::fopen(requestFile, "r");
    if (file == nullptr) return;
    char kind[32] = {};
    long long wanted = -1;
    const int fields = std::fscanf(file, "%31s %lld", kind, &wanted);
    std::fclose(file);
    if (fields < 1 || (chunk >= 0 && (fields < 2 || wanted != chunk))) return;
    std::remove(requestFile);
    const std::string name = kind;
    if (name == "bad_alloc") throw std::bad_alloc();
    if (name == "length_error") throw std::length_error("basic_string::_M_create");
    if (name == "system_error")
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}
}  // namespace
#endif

void failPassForTesting() {
#ifdef VESK_TEST_OVERRIDES
    throwWhenRequested("VESK_TEST_PASS_FAILURE_FILE", -1);
#endif
}

void failChunkForTesting([[maybe_unused]] std::uint64_t chunk) {
#ifdef VESK_TEST_OVERRIDES
    throwWhenRequested("VESK_TEST_CHUNK_FAILURE_FILE", static_cast<long long>(chunk));
#endif
}

bool ownNameLookupForTesting() {
#ifdef VESK_TEST_OVERRIDES
    const char* own = std::getenv("VESK_TEST_OWN_NAME_LOOKUP");
    return own != nullptr && std::string(own) == "1";
#else
    return false;
#endif
}

bool commandsHeldForTesting() {
#ifdef VESK_TEST_OVERRIDES
    // Held while the named file exists.
    const char* holdFile = std::getenv("VESK_TEST_HOLD_COMMANDS_FILE");
    return holdFile != nullptr && ::access(holdFile, F_OK) == 0;
#else
    return false;
#endif
}

}  // namespace vesk
