/*
 * Turns typed keys and data bytes into MIDI numbers and keys back into names. Both parsers rest on
 * one strict reader of small whole numbers, and keyName is the inverse of parseKey for names with
 * sharps.
 */
#include "tools/host/MidiNames.h"

#include <cctype>
#include <cstdlib>

#include "tools/host/CommandText.h"

namespace vesk::host {

namespace {

// At most four characters, so atoi cannot overflow. `value` is written even when it is out of
// range, so it counts only after true.
bool wholeNumber(const std::string& text, int lowest, int highest, int& value) {
    if (text.empty() || text.size() > 4) return false;
    std::size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size()) return false;
    for (; i < text.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    value = std::atoi(text.c_str());
    return value >= lowest && value <= highest;
}

}  // namespace

// A leading digit means a plain number, otherwise a name. C4 gives (4 + 1) * 12 + 0 = 60 and Bb3
// gives 4 * 12 + 10 = 58. Only a lower-case b in second place is a flat, so b3 is the note B, 59.
bool parseKey(const std::string& text, int& key) {
    if (!text.empty() && std::isdigit(static_cast<unsigned char>(text[0]))) return wholeNumber(text, 0, 127, key);
    if (text.size() < 2) return false;
    static const int kSteps[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    if (letter < 'A' || letter > 'G') return false;
    int step = kSteps[letter - 'A'];
    std::size_t at = 1;
    if (text[at] == '#') {
        ++step;
        ++at;
    } else if (text[at] == 'b') {
        --step;
        ++at;
    }
    int octave = 0;
    if (!wholeNumber(text.substr(at), -1, 9, octave)) return false;
    const int number = (octave + 1) * 12 + step;
    // Names at the edges can fall outside: Cb-1 comes to -1 and G#9 to 128.
    if (number < 0 || number > 127) return false;
    key = number;
    return true;
}

// `key` must not be negative, as it indexes the table: 61 gives C#4.
std::string keyName(int key) {
    static const char* kNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    return std::string(kNames[key % 12]) + std::to_string(key / 12 - 1);
}

std::string keyHint(const std::string& given) {
    return "a key is 0 to 127 or a name from C-1 to G9 (C4 is 60), not " + quoted(given);
}

bool parseDataByte(const std::string& text, int lowest, int& value) { return wholeNumber(text, lowest, 127, value); }

}  // namespace vesk::host
