#pragma once
// One GET that survives a poor link: failures a retry can cure are tried
// again after the pauses of RetryPolicy, and each retry asks only for the
// bytes still missing (see HttpClient: a 206 that continues the body is
// joined to it, a 200 starts the body over, a wrong Content-Range drops what
// was held and the next try starts from scratch). A 206 that covers only
// part of the rest is taken, and the rest asked for: at once after real
// progress, else after the policy's pause (a notice of a busy server).
// Resuming needs the body's size, request.expectedBytes; without it every
// retry starts over.
//
// Answers the last try's result, with this difference: a body completed
// through a resumed answer reports status 200, as one whole answer would.
// A stop requested during a pause ends it at once with failure stopped.
// The listener hears of each pause before it starts and of its end, so the
// caller can show and log it; what it says is the caller's to word.
#include <cstdint>
#include <vector>

#include "catalogue/HttpClient.h"
#include "catalogue/RetryPolicy.h"

namespace vesk {

struct RetryNotice {
    RetryCause cause;
    long seconds;               // the pause, nominal seconds rounded, at least 1; 0: tried again at once
    const FetchResult& failed;  // the try that failed
};

class RetryListener {
public:
    virtual void retrying(const RetryNotice& notice) = 0;
    // The pause is over; the next try starts now.
    virtual void resuming() {}

protected:
    ~RetryListener() = default;
};

// request.rangeStart is ignored: the body starts empty.
[[nodiscard]] FetchResult fetchResumable(HttpClient& client, const FetchRequest& request,
                                         std::vector<std::uint8_t>& body, const RetrySettings& settings,
                                         RetryListener* listener);

}  // namespace vesk
