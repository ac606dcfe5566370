#pragma once
// Whole-file reads and writes for tests.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vesk::test {

// The file's bytes; false (content emptied) when it cannot be read.
bool readFile(const std::string& path, std::string& content);
// The file's bytes, or an empty text when it cannot be read.
std::string readFile(const std::string& path);
std::vector<std::uint8_t> readFileBytes(const std::string& path);

// Creates or truncates path and writes content; false on any failure.
bool writeFile(const std::string& path, const std::string& content);
bool writeFile(const std::string& path, const std::vector<std::uint8_t>& content);
// Writes to a sibling and renames it over path, so readers never see half a file.
bool replaceFile(const std::string& path, const std::string& content);
// Writes each file (path relative to root: its contents), making the folders
// above it; false at the first that fails.
bool writeFilesUnder(const std::string& root, const std::map<std::string, std::string>& files);

bool fileExists(const std::string& path);
// What lies at path, not following a link: "none", "file", "folder", "fifo",
// "other", or "-> " and the link's target.
std::string entryAt(const std::string& path);
// mkdir -p; true when the folder exists afterwards.
bool makeFolders(const std::string& path);
// Removes path and, for a folder, everything below it without following links.
bool removeTree(const std::string& path);

// length bytes that look random and are the same for the same seed: file
// contents that do not compress and that a test can make again.
std::string seededBytes(std::size_t length, std::uint32_t seed);

// Whether part occurs anywhere in text.
inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace vesk::test
