/*
 * Measures serials and dates against a signing time passed in by the caller, allowing both the
 * same lead, kSerialLeadSeconds, and words the refusals. Serials are compared as seconds, dates as
 * whole days since 1970. Nothing is remembered between calls, and the tests are separate from the
 * texts, so a caller tests first and then asks for the reason.
 */
#include "tools/publish/SerialLimit.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>

namespace vesk::publish {

std::uint64_t signingTimeSerial() {
    const std::time_t now = std::time(nullptr);
    return now > 0 ? static_cast<std::uint64_t>(now) : 0;
}

bool isSerialTooFarAhead(std::uint64_t serial, std::uint64_t signingTime) {
    // The first comparison protects the unsigned subtraction: serial 5 at signing time 10 would
    // otherwise wrap round to a huge lead. A lead of exactly 31622400 seconds still passes.
    return serial > signingTime && serial - signingTime > kSerialLeadSeconds;
}

std::string serialTooFarAheadReason(std::uint64_t serial, std::uint64_t signingTime) {
    return "serial " + std::to_string(serial) + " is more than a year beyond the signing time " +
           std::to_string(signingTime) +
           " (serials count seconds since 1970): every later catalogue signed with "
           "this key would need a higher one";
}

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's days_from_civil).
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // January and February count as the end of the previous year, which puts the leap day last:
    // 1970-01-01 becomes year 1969, day-of-year 306, and comes out as 0.
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

}  // namespace

bool isDateTooFarAhead(const std::string& date, std::uint64_t signingTime) {
    // Only the length is tested; the digits and a real month and day are the caller's to ensure.
    if (date.size() != 10) return false;
    const std::int64_t year = std::atoi(date.substr(0, 4).c_str());
    const unsigned month = static_cast<unsigned>(std::atoi(date.substr(5, 2).c_str()));
    const unsigned day = static_cast<unsigned>(std::atoi(date.substr(8, 2).c_str()));
    const std::int64_t days = daysFromCivil(year, month, day);
    const std::int64_t today = static_cast<std::int64_t>(signingTime / 86400);
    // Whole days are compared, so 366 days ahead passes and 367 does not, whatever the hour of
    // signing.
    return days > today && static_cast<std::uint64_t>(days - today) * 86400 > kSerialLeadSeconds;
}

std::string dateTooFarAheadReason(const std::string& date) {
    return "date '" + date + "' is more than a year beyond today: every hub would log it as the catalogue's date";
}

}  // namespace vesk::publish
