#pragma once
// What is installed of the known plug-ins, as of the last rescan. Worker thread only.
#include <map>
#include <string>

#include "catalogue/Manifest.h"
#include "hub/InstalledPlugins.h"

namespace vesk {

class HubDrive;

class InstalledScan {
public:
    explicit InstalledScan(const HubDrive& drive) : drive_(drive) {}
    // One probe per known plug-in, in the folders this catalogue names.
    void rescan(const Manifest& manifest);
    // The version found for a known plug-in's id at the last rescan; empty: not installed.
    [[nodiscard]] const std::string& installedVersion(const std::string& id);

private:
    const HubDrive& drive_;
    std::map<std::string, InstalledPlugin> installedVersions_;
};

}  // namespace vesk
