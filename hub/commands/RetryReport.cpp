#include "hub/commands/RetryReport.h"

#include "config/Settings.h"
#include "hub/VeskHub.h"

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

RetryReport::RetryReport(VeskHub& hub, std::string subject, std::string infoWhileFetching)
    : hub_(hub), subject_(std::move(subject)), infoWhileFetching_(std::move(infoWhileFetching)) {}

void RetryReport::retrying(const RetryNotice& notice) {
    const char* what = notice.cause == RetryCause::serverBusy ? "Server busy"
                       : notice.cause == RetryCause::noData   ? "No data"
                                                              : "Connection lost";
    const std::string when = notice.seconds > 0 ? "in " + std::to_string(notice.seconds) + " s" : "now";
    hub_.setText(kInfo, std::string(what) + ": retrying " + when);
    hub_.writeLog("retry " + subject_ + ": " + std::to_string(notice.failed.status) + " " + notice.failed.detail +
                  (notice.seconds > 0 ? ", " + when : ", at once"));
}

void RetryReport::resuming() {
    if (!infoWhileFetching_.empty()) hub_.setText(kInfo, infoWhileFetching_);
}

}  // namespace vesk
