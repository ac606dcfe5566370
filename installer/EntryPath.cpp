/*
 * Decides which paths a package entry may carry: relative ones of limited length, without
 * backslashes, control bytes or empty, "." and ".." segments, so the text of a path cannot lead
 * above the folder it is joined to.
 */
#include "installer/PackageFormat.h"

namespace vesk {

bool hasControlByte(const std::string& text) {
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up (as in UTF-8 names) would be negative and count
        // as control bytes.
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) return true;
    }
    return false;
}

bool isSafeEntryPath(const std::string& path) {
    if (path.empty() || path[0] == '/') return false;
    if (path.find('\\') != std::string::npos || hasControlByte(path)) return false;
    if (path.size() > kMaxEntryPathLength) return false;
    // Every segment between slashes, including an empty last one after a trailing "/".
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find('/', start);
        const std::size_t length = (end == std::string::npos ? path.size() : end) - start;
        if (length == 0) return false;
        if (path.compare(start, length, ".") == 0 || path.compare(start, length, "..") == 0) return false;
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

}  // namespace vesk
