#pragma once
// A folder tree as data, to say "exactly this version" of a plug-in folder:
// every file by its path relative to the folder with its bytes, and every
// folder by its path followed by "/" (so empty folders count too).
#include <cstdint>
#include <map>
#include <string>

namespace vesk::test {

using TreeSnapshot = std::map<std::string, std::string>;

// The tree below folder; links are recorded as "-> target". Empty when the
// folder does not exist.
TreeSnapshot snapshotTree(const std::string& folder);

// Lays the tree out below folder (creating it); false on any failure.
bool writeTree(const std::string& folder, const TreeSnapshot& tree);

// Empty when equal; otherwise the first path that differs and how, for messages.
std::string treeDifference(const TreeSnapshot& actual, const TreeSnapshot& expected);

// The files of tree whose path begins with prefix, with the prefix cut off.
TreeSnapshot subtree(const TreeSnapshot& tree, const std::string& prefix);

// The bytes of the files of expected that actual lacks or holds different.
std::uint64_t bytesMissing(const TreeSnapshot& actual, const TreeSnapshot& expected);

}  // namespace vesk::test
