#pragma once
// What a file's name says it holds: its extension, in lower case.
#include <cctype>
#include <string>

namespace vesk::host {

// The text after the name's last '.', lower-cased; "" when the last part of
// the path has no '.'.
inline std::string lowerExtension(const std::string& path) {
    const std::size_t dot = path.find_last_of('.');
    const std::size_t slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string text;
    for (std::size_t i = dot + 1; i < path.size(); ++i)
        text += static_cast<char>(std::tolower(static_cast<unsigned char>(path[i])));
    return text;
}

}  // namespace vesk::host
