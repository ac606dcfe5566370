#include "hub/commands/RetryReport.h"

#include "config/Settings.h"
#include "hub/HubDisplay.h"
#include "hub/HubDrive.h"

namespace vesk {

RetrySettings packageRetrySettings() {
    RetrySettings settings;
    settings.budgetMs = 120000;
    settings.timeDivisor = retryTimeDivisor();
    return settings;
}

RetrySettings checkRetrySettings() {
    RetrySettings settings;
    settings.budgetMs = 15000;
    settings.timeDivisor = retryTimeDivisor();
    return settings;
}

RetryReport::RetryReport(HubDisplay& display, const HubDrive& drive, std::string subject,
                         std::string infoWhileFetching)
    : display_(display), drive_(drive), subject_(std::move(subject)), infoWhileFetching_(std::move(infoWhileFetching)) {}

void RetryReport::retrying(const RetryNotice& notice) {
    const char* what = notice.cause == RetryCause::serverBusy ? "Server busy"
                       : notice.cause == RetryCause::noData   ? "No data"
                                                              : "Connection lost";
    const std::string when = notice.seconds > 0 ? "in " + std::to_string(notice.seconds) + " s" : "now";
    display_.setText(kInfo, std::string(what) + ": retrying " + when);
    drive_.writeLog("retry " + subject_ + ": " + std::to_string(notice.failed.status) + " " + notice.failed.detail +
                  (notice.seconds > 0 ? ", " + when : ", at once"));
}

void RetryReport::resuming() {
    if (!infoWhileFetching_.empty()) display_.setText(kInfo, infoWhileFetching_);
}

}  // namespace vesk
