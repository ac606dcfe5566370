#pragma once
// A drive laid out like the workstation's in a new temporary folder, with the
// hub's library copied into the hub's own folder, so a trial run writes only
// there. The drive stays after the run, to be looked at.
#include <string>

namespace vesk::host {

constexpr const char* kScratchHubFolder = "Studio Vesk - VST - Vesk Hub";

// Creates /tmp/vesk-host-drive-XXXXXX/D/VST2 Plugins/<hub folder>/ and copies the
// library into it; `copied` is the copy's path. False with an error text.
[[nodiscard]] bool layScratchDrive(const std::string& libraryPath, std::string& drive, std::string& copied,
                                   std::string& error);

}  // namespace vesk::host
