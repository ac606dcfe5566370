#pragma once
// Retrying transfers for the hub's commands: the settings they retry with,
// and how a pause between tries is shown on "info" and written to the log.
#include <cstdint>
#include <string>

#include "catalogue/ResumableFetch.h"

namespace vesk {

class HubDisplay;
class HubLog;

// A package may wait about two minutes without a byte of progress; a check,
// which every plug-in scan of the host can start, only about 15 seconds.
RetrySettings packageRetrySettings();
RetrySettings checkRetrySettings();

// Shows "Connection lost: retrying in 4 s" (or the words for its cause) while
// a transfer waits, logs "retry <subject>: <status> <detail>, in <n> s", and
// puts back the text that "info" showed once the next try starts. A retry
// like the one before (the same kind of failure, status and pause; libcurl's
// words differ only in their numbers) is counted instead of logged: the
// count is logged when the run of them ends, with the report, or after
// kRepeatsPerLine of them, so that a storm of retries cannot push the older
// lines out of the log.
class RetryReport : public RetryListener {
public:
    static constexpr std::uint64_t kRepeatsPerLine = 50;

    RetryReport(HubDisplay& display, const HubLog& log, std::string subject, std::string infoWhileFetching);
    ~RetryReport();
    RetryReport(const RetryReport&) = delete;
    RetryReport& operator=(const RetryReport&) = delete;
    void retrying(const RetryNotice& notice) override;
    void resuming() override;

private:
    struct Kind {
        RetryCause cause;
        FetchFailure failure;
        int curlCode;
        long status;
        long seconds;
        bool operator==(const Kind& other) const;
    };
    void logRepeats();

    HubDisplay& display_;
    const HubLog& log_;
    std::string subject_;
    std::string infoWhileFetching_;
    bool logged_ = false;
    Kind last_{};
    std::uint64_t repeats_ = 0;
};

}  // namespace vesk
