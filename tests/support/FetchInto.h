#pragma once
// One fetch written the short way for tests: the request's URL and limits as
// arguments, the status as the answer and the failure's detail in error.
#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/HttpClient.h"

namespace vesk::test {

inline long fetchInto(HttpClient& client, const std::string& url, std::vector<std::uint8_t>& body, std::string& error,
                      long timeoutSeconds, std::size_t maxBytes, const FetchRequest& extras = FetchRequest()) {
    FetchRequest request = extras;
    request.url = url;
    request.timeoutMilliseconds = timeoutSeconds * 1000;
    request.maxBytes = maxBytes;
    const FetchResult result = client.fetch(request, body);
    error = result.detail;
    return result.status;
}

}  // namespace vesk::test
