#pragma once
// The licence page: the hub asks every musician to read the licence at the
// catalogue's site (<site>/licence) before accepting it, so a catalogue
// publishes the licence file its description names there.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/publish/CatalogueDescription.h"
#include "tools/publish/CommandOptions.h"

namespace vesk::publish {

// Where the hub points, relative to the catalogue tree.
extern const char* const kLicencePath;  // "licence"

// The largest licence file published.
constexpr std::uint64_t kMaxLicenceBytes = 1048576;

// Problems of the licence a description names: none named (unless
// --allow-no-licence), a file over kMaxLicenceBytes, or one holding a secret.
void checkLicence(const CatalogueDescription& description, const CommandOptions& options,
                  std::vector<std::string>& problems);

// Copies the licence file into the tree at root; true when the description
// names none.
bool publishLicence(const CatalogueDescription& description, const std::string& root, std::string& error);

}  // namespace vesk::publish
