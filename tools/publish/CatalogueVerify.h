#pragma once
// Checking a whole catalogue tree before it goes to the server: the signed
// manifest at <folder>/api/hub/manifest, and every package it names against
// the files beside it.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/publish/CommandOptions.h"
#include "tools/publish/SigningKeys.h"

namespace vesk::publish {

struct TreeReport {
    std::vector<std::string> problems;  // every problem found, one text each
    std::string summary;                // one line, meaningful when there is no problem
    std::vector<std::string> notes;     // lines shown before the summary: which key signed, retired keys
};

// True when the manifest verifies with a key of keys, names a usable site, and every
// package it names (plug-ins, expansions and the hub, both builds) lies in
// the tree with exactly the manifest's size and fingerprint: a one-piece
// package as one file, a chunked one as chunk files 0..n-1 of 16 MiB (the
// last one shorter) and nothing after them. Packages are hashed as streams;
// a package named twice is read once. A package on another host cannot be
// checked here and counts as a problem. A package's index, when an index
// line names one, must lie in the tree with the line's size and fingerprint
// and be, byte for byte, the index of that package. Every line of the manifest must read
// as meant (checkManifestLines), and each package's files pass the release
// checks (ReleaseChecks.h): no secrets or litter, libraries for their build,
// and in the hub's package a library built for this site, key and version.
// The manifest verifies as a hub trusting all of keys reads it (its sig
// lines tried from the last, each with every key); the hub library must
// carry the key that verified. It must carry a serial: every hub that took a
// catalogue from that key refuses one without.
bool verifyCatalogueTree(const std::string& folder, const std::vector<PublicKey>& keys, const CommandOptions& options,
                         TreeReport& report);

}  // namespace vesk::publish
