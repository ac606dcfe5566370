#pragma once
// A plug-in's package as the hub installs it and an MPC loads it: the hub
// takes a folder for installed when its plugin.json names a version, and
// the MPC loads the plug-in from its libraries. Each problem is one text.
#include <string>
#include <utility>
#include <vector>

#include "tools/publish/CommandOptions.h"
#include "tools/publish/ReleaseChecks.h"

namespace vesk::publish {

// True for a file name the loader takes for a shared library: "X.so", "X.so.1".
bool isLibraryName(const std::string& name);

// The package of a plugin line of the given version, built for build
// ("arm64", "arm32", or "any" for both): a plugin.json at its top that the
// hub's own reader reads (pluginJson, null when there is none) naming that
// version; every file named *.so a loadable shared library that an MPC's
// loader can load as a VST 2 plug-in with the oldest C library the ARM
// builds keep to (installer/PluginLoadCheck.h); and at least one such
// library for each build the package is published for. elfFiles are the
// whole bytes of its ELF files (readElfFiles). --allow-plugin names an
// intended exception (plugin-json, version, library); --allow-file a *.so
// that is not a library; --allow-processor a library for another processor,
// which then counts for every build.
void checkPluginPackage(const std::vector<FileSample>& samples,
                        const std::vector<std::pair<std::string, std::string>>& elfFiles, const std::string* pluginJson,
                        const std::string& build, const std::string& version, const CommandOptions& options,
                        const std::string& label, std::vector<std::string>& problems);

}  // namespace vesk::publish
