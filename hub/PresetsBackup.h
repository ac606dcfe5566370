#pragma once
// The presets backups: dated copies of a plug-in's "Presets" folder in
// "Studio Vesk Presets Backup" at the drive's root, made before an update or
// an uninstall takes the folder away. Worker thread only.
#include <string>

namespace vesk {

class HubDrive;
class HubLog;
class StopSignal;

class PresetsBackup {
public:
    PresetsBackup(const HubDrive& drive, const HubLog& log) : drive_(drive), log_(log) {}
    // Where presets backups go: "Studio Vesk Presets Backup" at the drive's root.
    [[nodiscard]] std::string driveRoot() const;
    [[nodiscard]] std::string folder() const;
    // A dated copy of a plug-in's presets folder, on the medium before it
    // answers true; the log says what went wrong. A copy that fails, or that
    // stop (may be null) ends, is removed again: a partial backup would only
    // take the room the MPC needs for its own saves.
    [[nodiscard]] bool backUp(const std::string& presetsFolder, const std::string& displayName,
                              const StopSignal* stop = nullptr) const;

private:
    const HubDrive& drive_;
    const HubLog& log_;
};

}  // namespace vesk
