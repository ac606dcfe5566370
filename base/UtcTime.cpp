#include "base/UtcTime.h"

namespace vesk {

std::string utcStamp(std::time_t when, const char* format) {
    std::tm utc{};
    if (gmtime_r(&when, &utc) == nullptr) return "";
    char text[64];
    const std::size_t length = std::strftime(text, sizeof text, format, &utc);
    return std::string(text, length);
}

std::string utcStampNow(const char* format) { return utcStamp(std::time(nullptr), format); }

}  // namespace vesk
