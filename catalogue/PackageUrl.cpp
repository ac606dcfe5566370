/*
 * Handles package URLs by plain text comparison, with no decoding or normalising.
 */
#include "catalogue/PackageUrl.h"

namespace vesk {

std::string resolvePackageUrl(const std::string& url, const std::string& origin) {
    return !url.empty() && url[0] == '/' ? origin + url : url;
}

bool liesOnServer(const std::string& url, const std::string& origin) {
    if (url == origin) return true;
    // The "/" test rejects a longer host name that merely begins with the origin.
    return url.size() > origin.size() && url.compare(0, origin.size(), origin) == 0 && url[origin.size()] == '/';
}

bool isChunkedPackageUrl(const std::string& url) { return !url.empty() && url.back() == '/'; }

}  // namespace vesk
