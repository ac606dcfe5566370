#pragma once
// What the hub would misread in a manifest's lines, checked before signing
// and again by verify, so the two agree.
#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "catalogue/ManifestLayout.h"

namespace vesk::publish {

// Every line of a signed part (or body) the hub would misread, one problem
// each, "line N: ...": lines of no known kind and empty lines, too few or too
// many fields, a site that is not an origin, dates that do not exist, versions
// that are not dotted decimal, plug-in folder names the hub refuses, sizes that are not decimal, an offered package
// without a 128-digit lower-case fingerprint, plug-in ids the hub does not
// know (unless in allowedIds), a serial more than a year beyond the clock,
// a second site, date or hub line, and index lines without a usable size and
// fingerprint, for a package no line names, or a second one for a package.
void checkManifestLines(const std::string& body, const std::set<std::string>& allowedIds,
                        std::vector<std::string>& problems);

// True when the hub built here knows the plug-in id.
bool isKnownPluginId(const std::string& id);

}  // namespace vesk::publish
