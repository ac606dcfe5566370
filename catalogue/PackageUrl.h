#pragma once
// Where a catalogue's package lies. A package URL that begins with "/" is a
// path on the catalogue server (the origin goes before it); any other must
// lie on that server already. A URL that ends in "/" names a package served
// in numbered chunks under it ("0", "1", ...).
#include <string>

namespace vesk {

// The URL as an install fetches it: origin + url for a path, url otherwise.
std::string resolvePackageUrl(const std::string& url, const std::string& origin);
// Whether url is the origin itself or lies under it (the origin followed by "/").
bool liesOnServer(const std::string& url, const std::string& origin);
// Whether the package is served in numbered chunks.
bool isChunkedPackageUrl(const std::string& url);

}  // namespace vesk
