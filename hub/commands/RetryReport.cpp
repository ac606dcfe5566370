/*
 * Gives the hub's transfers their two retry budgets and turns each pause between tries into a
 * message on kInfo and a line in the log. Both budgets take the divisor from retryTimeDivisor(),
 * so a change there reaches packages and checks alike.
 */
#include "hub/commands/RetryReport.h"
#include "hub/Messages.h"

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
    : display_(display),
      drive_(drive),
      subject_(std::move(subject)),
      infoWhileFetching_(std::move(infoWhileFetching)) {}

void RetryReport::retrying(const RetryNotice& notice) {
    display_.setText(kInfo, messages::retrying(notice.cause, notice.seconds));
    drive_.writeLog(messages::logRetry(subject_, notice.failed, notice.seconds));
}

void RetryReport::resuming() {
    // With an empty infoWhileFetching_ there is nothing to put back, and the retry message stays
    // until other code sets kInfo.
    if (!infoWhileFetching_.empty()) display_.setText(kInfo, infoWhileFetching_);
}

}  // namespace vesk
