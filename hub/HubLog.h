#pragma once
// The hub's log in its folder: one UTC-stamped line per event, rotated to
// one older generation. Any thread may write (the hubs of a process share
// one log, behind its own lock); failures are silent.
#include <string>

namespace vesk {

class HubDrive;

// The log's name in the hub's folder; its older generation adds ".1".
extern const char* const kHubLogName;  // "hub_log.txt"

class HubLog {
public:
    explicit HubLog(const HubDrive& drive) : drive_(drive) {}
    // One UTC-stamped line appended to the hub's log; nothing without a hub folder.
    void write(const std::string& message) const;

private:
    const HubDrive& drive_;
};

}  // namespace vesk
