#pragma once
// Paths are texts joined with "/"; these cut them at the last one.
#include <string>

namespace vesk {

// The folder that holds path: the text before the last "/"; "/" when that
// "/" is the first character; "." (the working folder) when there is no "/",
// since a bare name lies in the working folder.
std::string parentFolder(const std::string& path);

// The text after the last "/", or the whole text when there is none.
std::string lastComponent(const std::string& path);

}  // namespace vesk
