#pragma once
// A drive laid out like the workstation's in a new temporary folder, with the
// hub's library copied into the hub's own folder, so a trial run writes only
// there. The tool removes the drive when it ends, unless asked to keep it
// for a look.
#include <string>

namespace vesk::host {

constexpr const char* kScratchHubFolder = "Studio Vesk - VST - Vesk Hub";

// The folder temporary files go in: TMPDIR when it names one, else /tmp.
std::string temporaryFolder();

// Creates <temporary folder>/vesk-host-drive-XXXXXX/D/VST2 Plugins/<hub
// folder>/ and copies the library into it; `drive` is the new folder (also
// when a later step failed, so that it can be removed), `copied` the copy's
// path. False with an error text.
bool layScratchDrive(const std::string& libraryPath, std::string& drive, std::string& copied, std::string& error);

// Removes a laid-out drive, whatever the hub wrote on it, when it goes out of
// scope; `keep` leaves it where it is.
class ScratchDriveRemoval {
public:
    explicit ScratchDriveRemoval(const std::string& drive) : drive_(drive) {}
    ~ScratchDriveRemoval();
    ScratchDriveRemoval(const ScratchDriveRemoval&) = delete;
    ScratchDriveRemoval& operator=(const ScratchDriveRemoval&) = delete;
    void keep() { kept_ = true; }

private:
    const std::string& drive_;
    bool kept_ = false;
};

}  // namespace vesk::host
