/*
 * Parses the argument text of a render or comparison word by word: an option name takes the next
 * word as its value, and any other word is a file. Values are range-checked before they are
 * stored, and the first bad one ends the parse with an error text.
 */
#include "tools/host/RenderRequest.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tools/host/CommandText.h"

namespace vesk::host {

namespace {

// Accepts only text that is a number to its last character, so "12x" fails. Empty text needs its
// own test: strtod would stop at once on the terminator and it would pass as 0. `value` may be
// overwritten even when the result is false.
bool number(const std::string& text, double lowest, double highest, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return *end == '\0' && std::isfinite(value) && value >= lowest && value <= highest;
}

}  // namespace

std::string rateText(double sampleRate) {
    char text[32];
    std::snprintf(text, sizeof text, "%g Hz", sampleRate);
    return text;
}

bool parseRenderRequest(const std::string& arguments, bool withTolerance, RenderRequest& request, std::string& error) {
    // Starting from the defaults means options not given keep their "use the default" values.
    // After a failure the request holds what was parsed up to then.
    request = RenderRequest{};
    std::string rest = arguments;
    while (!rest.empty()) {
        std::string word;
        if (!takeWord(rest, word, rest, error)) return false;
        // Without withTolerance, the word "tolerance" is taken as a file name like any other. An
        // option given twice keeps its last value.
        const bool named =
            word == "tail" || word == "block" || word == "rate" || (withTolerance && word == "tolerance");
        if (!named) {
            request.files.push_back(word);
            continue;
        }
        std::string value;
        if (!takeWord(rest, value, rest, error)) return false;
        double parsed = 0.0;
        if (word == "tail") {
            if (!number(value, 0.0, 3600.0, parsed)) {
                error = "tail wants seconds from 0 to 3600, not " + quoted(value);
                return false;
            }
            request.tail = parsed;
        } else if (word == "block") {
            // The text is read as a double, so "1e3" gives 1000 while "256.5" fails the floor
            // test. The range check comes before the cast, so the result fits.
            if (!number(value, 1.0, 65536.0, parsed) || parsed != std::floor(parsed)) {
                error = "block wants a number of frames from 1 to 65536, not " + quoted(value);
                return false;
            }
            request.block = static_cast<std::int32_t>(parsed);
        } else if (word == "rate") {
            if (!number(value, 1000.0, 1536000.0, parsed)) {
                error = "rate wants a sample rate in Hz from 1000 to 1536000, not " + quoted(value);
                return false;
            }
            request.rate = parsed;
        } else {
            if (!number(value, 0.0, 2.0, parsed)) {
                error = "tolerance wants a sample difference from 0 to 2, not " + quoted(value);
                return false;
            }
            request.tolerance = parsed;
        }
    }
    return true;
}

}  // namespace vesk::host
