#pragma once
// How far ahead of the signing time a catalogue's serial may go. Serials
// count seconds, as the signing time does; a hub refuses every later
// catalogue of the same key with a lower serial, so a serial far ahead of the
// clock (or the highest one there is) would leave that key unable to publish.
#include <cstdint>
#include <string>

namespace vesk::publish {

// A year and a day: room for a maker who numbers catalogues ahead of time,
// none for a serial that only a new key could follow.
constexpr std::uint64_t kSerialLeadSeconds = 366ull * 24 * 60 * 60;

// The signing time's own serial: now in seconds (0 before 1970).
std::uint64_t signingTimeSerial();

// True when serial lies more than kSerialLeadSeconds beyond signingTime.
bool isSerialTooFarAhead(std::uint64_t serial, std::uint64_t signingTime);

// Why such a serial is refused, for the maker.
std::string serialTooFarAheadReason(std::uint64_t serial, std::uint64_t signingTime);

// True when date (YYYY-MM-DD naming a real day) lies more than
// kSerialLeadSeconds beyond the day of signingTime: a catalogue dated so far
// ahead is a slip of the keyboard (2099 for 2029), and every hub would log it
// as the catalogue's date.
bool isDateTooFarAhead(const std::string& date, std::uint64_t signingTime);

// Why such a date is refused, for the maker.
std::string dateTooFarAheadReason(const std::string& date);

}  // namespace vesk::publish
