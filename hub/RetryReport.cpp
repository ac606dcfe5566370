/*
 * Supplies the retry budgets for packages and checks, and reports the pauses of a transfer. Each
 * pause goes to "info" at once, while the log gets a line only when the kind of failure changes.
 * Repeats are counted in between, and the count is written out by the next different failure, a
 * full run or the destructor.
 */
#include "hub/RetryReport.h"
#include "hub/Messages.h"

#include "config/Settings.h"
#include "hub/HubDisplay.h"
#include "hub/HubLog.h"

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

RetryReport::RetryReport(HubDisplay& display, const HubLog& log, std::string subject, std::string infoWhileFetching)
    : display_(display), log_(log), subject_(std::move(subject)), infoWhileFetching_(std::move(infoWhileFetching)) {}

RetryReport::~RetryReport() {
    // A log line that cannot be made is dropped, as any log line that fails.
    try {
        // Writes the count still pending; the catch matters because an exception leaving a
        // destructor ends the program.
        logRepeats();
    } catch (...) {
    }
}

bool RetryReport::Kind::operator==(const Kind& other) const {
    return cause == other.cause && failure == other.failure && curlCode == other.curlCode && status == other.status &&
           seconds == other.seconds;
}

void RetryReport::logRepeats() {
    if (repeats_ > 0) log_.write(messages::logRetryRepeated(subject_, repeats_));
    repeats_ = 0;
}

void RetryReport::retrying(const RetryNotice& notice) {
    display_.setText(kInfo, messages::retrying(notice.cause, notice.seconds));
    const Kind kind{notice.cause, notice.failed.failure, notice.failed.curlCode, notice.failed.status, notice.seconds};
    if (logged_ && kind == last_) {
        // With 120 identical retries the first is logged in full, two lines count 50 each, and the
        // destructor logs the last 19.
        if (++repeats_ >= kRepeatsPerLine) logRepeats();
        return;
    }
    // The old run's count must come first, so that it stands below the retry line it refers to.
    logRepeats();
    log_.write(messages::logRetry(subject_, notice.failed, notice.seconds));
    logged_ = true;
    last_ = kind;
}

void RetryReport::resuming() {
    if (!infoWhileFetching_.empty()) display_.setText(kInfo, infoWhileFetching_);
}

}  // namespace vesk
