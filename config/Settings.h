#pragma once
// Settings fixed when the hub is built (see config/CMakeLists.txt).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vesk {

// "https://" and the catalogue server's host, no path, no trailing "/".
const std::string& serverOrigin();
// serverOrigin() without its "https://".
const std::string& serverHost();
// The maker's Ed25519 public keys that may sign the manifest, oldest first:
// during a rotation the hub carries the old key and its successor.
const std::vector<std::array<std::uint8_t, 32>>& manifestPublicKeys();
// The largest package taken in one piece, which is held in memory whole:
// a larger one must be served in chunks, whatever its catalogue says.
constexpr std::uint64_t kOnePieceCeilingBytes = 64 * 1048576;
// CA bundle handed to libcurl when the file exists.
const std::string& caBundlePath();
// A transfer time limit of this many seconds, in milliseconds; scaled down
// only in the test variant.
long transferTimeLimitMs(long seconds);
// What the waits between tries of a transfer are divided by: 1, except in
// the test variant when the tests shorten them.
long retryTimeDivisor();
// The monotonic clock in nanoseconds; the test variant can move it forward.
std::int64_t monotonicNanoseconds();
// The worker's pause between idle passes (100 ms); the test variant can
// lengthen it, so that a test sees a press end the pause.
std::int64_t idlePauseNanoseconds();
// Called inside every command pass. The test variant throws here once when
// the tests ask for it, to show that the worker survives; the release
// variant does nothing.
void failPassForTesting();
// Called before each chunk of a download is fetched: the test variant throws
// here once when the tests ask for it at that chunk.
void failChunkForTesting(std::uint64_t chunk);
// True when the test variant is told to have the HTTP client look names up
// itself on every libcurl, as it does on one without CURLOPT_QUICK_EXIT;
// always false in release.
bool ownNameLookupForTesting();
// True while the test variant is told to leave presses waiting, so that a
// test can lay several presses down for one pass; always false in release.
bool commandsHeldForTesting();

}  // namespace vesk
