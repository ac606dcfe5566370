#pragma once
// Keys and data bytes as the MIDI commands take them: a key is its number
// (0 to 127) or its name, a letter, maybe '#' or 'b', and an octave from -1
// to 9, with C4 as 60 (middle C).
#include <string>

namespace vesk::host {

[[nodiscard]] bool parseKey(const std::string& text, int& key);
std::string keyName(int key);                   // with sharps: "C#4"
std::string keyHint(const std::string& given);  // why `given` is no key
// A data byte from `lowest` to 127.
[[nodiscard]] bool parseDataByte(const std::string& text, int lowest, int& value);

}  // namespace vesk::host
