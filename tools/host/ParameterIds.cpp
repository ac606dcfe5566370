/*
 * Finds the parameter a user means by an index or a name, and words the hint for an id that
 * matches nothing. The search goes from strict to loose: decimal index, compact ids, then letters
 * and digits alone. The hint for a mistyped id draws on the same idsForName list as the search, so
 * a new id form added there serves both.
 */
#include "tools/host/ParameterIds.h"

#include <cctype>

#include "tools/host/NearestNames.h"

namespace vesk::host {

namespace {

std::string lettersAndDigits(const std::string& text) {
    std::string result;
    for (const char c : text)
        if (std::isalnum(static_cast<unsigned char>(c))) result += c;
    return result;
}

}  // namespace

std::string compactName(const std::string& name) {
    std::string result;
    for (const char c : name) {
        if (c == ' ' || c == '\t') continue;
        result += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return result;
}

std::vector<std::string> idsForName(const std::string& name) {
    std::vector<std::string> ids{compactName(name)};
    const std::string statePrefix = "State ";
    // The name must be longer than the prefix, so "State " alone yields no bare "st". "State VsGf"
    // yields "statevsgf" and "stvsgf".
    if (name.size() > statePrefix.size() && name.compare(0, statePrefix.size(), statePrefix) == 0)
        ids.push_back("st" + compactName(name.substr(statePrefix.size())));
    return ids;
}

std::int32_t findParameter(const std::vector<std::string>& names, const std::string& id) {
    if (id.empty()) return -1;
    // Nine digits fit a 32-bit long, so std::stol cannot overflow; a longer run of digits is
    // compared as a name.
    bool digits = id.size() <= 9;
    for (const char c : id) digits = digits && std::isdigit(static_cast<unsigned char>(c));
    if (digits) {
        const long index = std::stol(id);
        // An index past the end fails at once and is not tried as a name.
        return index < static_cast<long>(names.size()) ? static_cast<std::int32_t>(index) : -1;
    }
    const std::string wanted = compactName(id);
    // When names repeat, the lowest index wins.
    for (std::size_t i = 0; i < names.size(); ++i)
        for (const std::string& candidate : idsForName(names[i]))
            if (candidate == wanted) return static_cast<std::int32_t>(i);
    // Names with punctuation ("Low-Mid Freq") are also found by their
    // letters and digits alone ("lowmidfreq").
    const std::string letters = lettersAndDigits(wanted);
    // Without this, an id of punctuation alone would match the first name that has no letters or
    // digits.
    if (letters.empty()) return -1;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (lettersAndDigits(compactName(names[i])) == letters) return static_cast<std::int32_t>(i);
    return -1;
}

std::string parameterIdHint(const std::vector<std::string>& names) {
    if (names.empty()) return "the plug-in has no parameters";
    std::string hint = "give an index from 0 to " + std::to_string(names.size() - 1);
    const std::string example = compactName(names.back());
    if (!example.empty()) hint += " or a name such as " + example;
    return hint + "; \"show\" lists them";
}

std::string parameterIdHint(const std::vector<std::string>& names, const std::string& id) {
    std::vector<std::string> ids;
    for (const std::string& name : names)
        for (const std::string& candidate : idsForName(name)) ids.push_back(candidate);
    const std::vector<std::string> near = nearestNames(compactName(id), ids);
    if (near.empty()) return parameterIdHint(names);
    return "did you mean " + alternatives(near, false) + "? (\"show\" lists them all)";
}

}  // namespace vesk::host
