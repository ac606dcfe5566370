#pragma once
// One byte range of a file fetched with a single Range request (HttpClient's
// rangeLength), over the connection of the command's TransferSession when
// one is open.
//
// An answer is taken only as a 206 whose Content-Range is the range asked
// (and names the file's size, when given) and whose body has that length.
// Anything else is a failure of its own kind, which the caller falls back
// on; none of them is tried again, since the next answer would be the same:
// - a 200 (the server ignores Range): ended at its first byte, so a whole
//   package is never fetched for a range of it;
// - a 416 (the range is not in the file);
// - a 206 of another range or size, or with more bytes than the range;
// - a 206 of the right range whose body is shorter than it names.
// What RetryPolicy retries (no network, a connection that broke, no data,
// a busy server) is tried again after its pauses; a connection cut in the
// middle of the range goes on from the last byte taken, asking only for the
// rest of the range, at once after real progress.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/HttpClient.h"
#include "catalogue/RangePlan.h"
#include "catalogue/ResumableFetch.h"
#include "catalogue/RetryPolicy.h"

namespace vesk {

enum class RangeFailure {
    none,
    ignoredRange,   // a 200: the server sends whole files only
    unsatisfiable,  // a 416
    wrongRange,     // a 206 whose Content-Range is not the range asked (or not of the file's size)
    shortBody,      // a 206 of the range asked with fewer bytes than it names
    status,         // another HTTP status, after the retries it was worth; last.status says which
    transfer,       // the transfer failed, after the retries it was worth; last.failure says how
};

struct RangeRequest {
    std::string url;
    ByteRange range;               // length above 0
    std::uint64_t fileSize = 0;    // the size the Content-Range must name; 0: any
    long timeoutMilliseconds = 0;  // each try, as FetchRequest's
    long lowSpeedSeconds = 0;
    TransferStop* stop = nullptr;
    // Hears the range's bytes in order as they are taken, across tries. A
    // failure afterwards means they were not the whole range.
    void (*onData)(const std::uint8_t* data, std::size_t length, void* context) = nullptr;
    void* context = nullptr;
};

struct RangeResult {
    RangeFailure failure = RangeFailure::none;
    FetchResult last;         // the last try's result
    std::uint64_t bytes = 0;  // bytes of the range taken; all of them when failure is none
    int tries = 0;
};

// Fetches request.range into body (emptied first; on success exactly the range).
[[nodiscard]] RangeResult fetchRange(HttpClient& client, const RangeRequest& request, std::vector<std::uint8_t>& body,
                                     const RetrySettings& settings, RetryListener* listener);

// The same for a range of a package whose url and size (fileSize) the
// manifest gives. A url that ends in "/" names a package served in numbered
// chunk files (url + "0", url + "1" ...) of chunkSize bytes, the last one
// shorter: the range is then asked of the chunk files that hold it, one
// request per chunk, and body and onData get its bytes in package order.
// bytes counts the range's bytes taken, across chunks; the first failure ends it.
[[nodiscard]] RangeResult fetchPackageRange(HttpClient& client, const RangeRequest& request, std::uint64_t chunkSize,
                                            std::vector<std::uint8_t>& body, const RetrySettings& settings,
                                            RetryListener* listener);

}  // namespace vesk
