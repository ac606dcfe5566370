#pragma once
// How a command tells its outcome: the log line first, then the message on
// "info"; it needs the display and the log only. Whoever reads the message (the user, a test, vesk-host's wait)
// then finds its line in the log already. Worker thread only.
#include <string>

namespace vesk {

class HubDisplay;
class HubLog;

void tellOutcome(HubDisplay& display, const HubLog& log, const std::string& info, const std::string& logLine);

}  // namespace vesk
