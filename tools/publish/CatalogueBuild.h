#pragma once
// Building the static catalogue tree from a description:
//
//   <out>/api/hub/manifest                        the signed manifest
//   <out>/packages/<id>/<version>/arm64.vpk       a package in one piece
//   <out>/packages/<id>/<version>/arm32/0, 1 ...  a package in 16 MiB chunks
//   <out>/packages/<id>/<version>/any.vpk         one package for both builds
//   <out>/packages/hub/<version>/...              the hub's own packages
//   <out>/packages/<id>/<version>/arm64.vpk.vpi   each package's index
//   <out>/packages/<id>/<version>/arm32.vpi       (tools/publish/PackageIndexFiles.h)
//
// The manifest names every package by its origin-relative path ("/packages/
// ..."; a chunked package's path ends in "/"), and its index in an "index"
// line. The tree is built in a
// temporary sibling of <out> and renamed into place only when complete.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/publish/CatalogueDescription.h"
#include "tools/publish/CommandOptions.h"
#include "tools/publish/OutputFiles.h"
#include "tools/publish/PackageFileWriter.h"
#include "tools/publish/SigningKeys.h"

namespace vesk::publish {

struct BuiltPackage {
    std::string label;  // "Grainfield arm64", "Grainfield arm64+arm32"
    std::string url;    // origin-relative
    PackageSummary summary;
    std::uint64_t chunks = 0;  // 0 for a package in one piece
};

struct CatalogueBuildResult {
    std::vector<BuiltPackage> packages;
    std::string date;
    std::uint64_t manifestSize = 0;
};

// Packs, cuts and signs everything the description names and puts the tree
// at outFolder, which must not exist yet or be an empty folder (or, with
// options.force, is replaced once the new tree is complete). Refuses to
// pack the secret key file or to build inside a folder it packs. Prints one
// line per package on stdout and progress of large packages on stderr. On
// failure nothing is left at outFolder or beside it.
// The manifest carries serial and one sig line per key, in order.
bool buildCatalogue(const CatalogueDescription& description, const std::vector<SecretKey>& keys,
                    const std::vector<std::string>& secretKeyPaths, std::uint64_t serial, const std::string& outFolder,
                    const CommandOptions& options, CatalogueBuildResult& result, std::string& error);

// What a catalogue build reads: the description, the keys and every source
// folder; the out-folder must be none of them, hold none and lie in none.
std::vector<InputPlace> catalogueInputs(const CatalogueDescription& description, const std::string& descriptionFile,
                                        const std::vector<std::string>& secretKeyPaths);

// Every problem of the files the description would publish: secrets and
// litter, libraries for the wrong processor, plug-in ids the hub does not
// know, and a hub library not built for this site, key and version.
void checkReleaseFiles(const CatalogueDescription& description, const PublicKey& key, const CommandOptions& options,
                       std::vector<std::string>& problems);

}  // namespace vesk::publish
