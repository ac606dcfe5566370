#pragma once
// The client's own name lookup, for a libcurl whose stopped transfer would
// wait for its resolver thread (one older than 7.87, without
// CURLOPT_QUICK_EXIT): the name is looked up on a thread of its own, which
// nobody ever waits for. The transfer waits for its answer while it watches
// its stop; a stop (or the time limit) abandons the thread, which ends on
// its own when the system's lookup returns. It shares only a small block
// with the transfer, and the library stays loaded for it. The addresses
// found go to libcurl as CURLOPT_RESOLVE entries, so libcurl does no lookup
// of its own; the URL, and so the certificate's name, stay as they were.
#include <chrono>
#include <string>

#include "catalogue/TransferStop.h"

namespace vesk {

// The host and port an https:// or http:// URL connects to, when that host
// is a name to look up (not an address written out). False otherwise.
bool nameToLookUp(const std::string& url, std::string& host, std::string& port);

enum class NameLookupOutcome {
    found,     // addresses holds them
    notFound,  // the system found no address for the name
    timedOut,  // no answer within the limit
    stopped,   // the stop was requested first
    noThread,  // no thread to be had: nothing was looked up
};

struct NameLookupAnswer {
    NameLookupOutcome outcome = NameLookupOutcome::noThread;
    // The addresses in the system's order, ","-separated, IPv6 ones in brackets.
    std::string addresses;
    std::chrono::milliseconds waited{0};
};

NameLookupAnswer lookUpName(const std::string& host, const std::string& port, std::chrono::milliseconds limit,
                            TransferStop& stop);

}  // namespace vesk
