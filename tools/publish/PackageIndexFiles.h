#pragma once
// The index written beside each package of a catalogue tree
// (installer/PackageIndex.h), and its "index" manifest line:
//
//   <package>.vpk      a package in one piece   ->  <package>.vpk.vpi
//   <package>/0, 1 ... a package in chunks      ->  <package>.vpi
//
// The index is built from the package's bytes as the hub's reader reads
// them, so verify can build it again and compare the two byte for byte.
#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/Manifest.h"

namespace vesk::publish {

// Where the index of the package at packageUrl (or at a path in the tree) is:
// a chunked package's trailing "/" gives way to the suffix.
std::string indexPathFor(const std::string& packagePathOrUrl);

// Builds the index of the package at packagePath (a file, or a folder of
// chunk files) of packageSize bytes and writes it to indexPath; fills
// index's size and fingerprint (not its url).
bool writeIndexFile(const std::string& packagePath, std::uint64_t packageSize, const std::string& indexPath,
                    IndexInfo& index, std::string& error);

// The manifest line naming package's index.
std::string indexLine(const PackageInfo& package);

// Checks the index file at indexPath against the manifest's line (size,
// fingerprint), and, unless packagePath is empty, against the package at
// packagePath (a file or a chunk folder) byte for byte; each problem is added
// as label + ": " + what.
void checkIndexFile(const std::string& indexPath, const IndexInfo& index, const std::string& packagePath,
                    std::uint64_t packageSize, const std::string& label, std::vector<std::string>& problems);

// True when the file at path starts with the index magic.
bool looksLikeIndexFile(const std::string& path);
// Prints an index's entries (offset, length, blocks, hash), then its size,
// block size, package size and fingerprint, for `list`.
bool printIndexFile(const std::string& path, std::string& error);

}  // namespace vesk::publish
