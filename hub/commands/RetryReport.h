#pragma once
// Retrying transfers for the hub's commands: the settings they retry with,
// and how a pause between tries is shown on "info" and written to the log.
#include <cstdint>
#include <string>

#include "catalogue/ResumableFetch.h"

namespace vesk {

class HubDisplay;
class HubDrive;

// A package may wait about two minutes without a byte of progress; a check,
// which every plug-in scan of the host can start, only about 15 seconds.
RetrySettings packageRetrySettings();
RetrySettings checkRetrySettings();

// Shows "Connection lost: retrying in 4 s" (or the words for its cause) while
// a transfer waits, logs "retry <subject>: <status> <detail>, in <n> s", and
// puts back the text that "info" showed once the next try starts.
class RetryReport : public RetryListener {
public:
    RetryReport(HubDisplay& display, const HubDrive& drive, std::string subject, std::string infoWhileFetching);
    void retrying(const RetryNotice& notice) override;
    void resuming() override;

private:
    HubDisplay& display_;
    const HubDrive& drive_;
    std::string subject_;
    std::string infoWhileFetching_;
};

}  // namespace vesk
