#include "tools/publish/SerialLimit.h"

#include <ctime>

namespace vesk::publish {

std::uint64_t signingTimeSerial() {
    const std::time_t now = std::time(nullptr);
    return now > 0 ? static_cast<std::uint64_t>(now) : 0;
}

bool isSerialTooFarAhead(std::uint64_t serial, std::uint64_t signingTime) {
    return serial > signingTime && serial - signingTime > kSerialLeadSeconds;
}

std::string serialTooFarAheadReason(std::uint64_t serial, std::uint64_t signingTime) {
    return "serial " + std::to_string(serial) + " is more than a year beyond the signing time " +
           std::to_string(signingTime) + " (serials count seconds since 1970): every later catalogue signed with "
           "this key would need a higher one";
}

}  // namespace vesk::publish
