#pragma once
// The one way the hub and the tools write a time: in UTC, whatever the
// machine's time zone, by a strftime format ("%Y-%m-%d %H:%M:%S").
#include <ctime>
#include <string>

namespace vesk {

// when written by format; empty when the text would exceed 63 bytes.
[[nodiscard]] std::string utcStamp(std::time_t when, const char* format);
// The time now written by format.
[[nodiscard]] std::string utcStampNow(const char* format);

}  // namespace vesk
