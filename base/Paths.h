#pragma once
// Paths are texts joined with "/"; these cut them at the last one.
#include <string>

namespace vesk {

// The folder that holds path: the text before the last "/"; "/" when that
// "/" is the first character; empty when there is no "/": a bare name says
// nothing of where it lies (the hub takes a folder so named for no folder).
std::string parentFolder(const std::string& path);

// The same for a path the user gave relative to the working folder (the
// tools' command lines): "." where parentFolder is empty.
std::string parentFolderOrWorking(const std::string& path);

// The text after the last "/", or the whole text when there is none.
std::string lastComponent(const std::string& path);

}  // namespace vesk
