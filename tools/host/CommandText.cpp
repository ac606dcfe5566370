/*
 * Turns typed text into commands, words, numbers and wait targets, and puts text back into quotes
 * for messages. splitCommands cuts a list but leaves quotes and backslashes as typed; takeWord can
 * then peel off the first word, and restArgument or parseWaitTarget can read the remainder, so
 * escapes are undone only once, in readQuoted. No state is kept between calls. The parsers answer
 * false on bad input, and those with an error parameter put the reason there.
 */
#include "tools/host/CommandText.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

namespace vesk::host {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Reads a quoted word starting at text[at] == '"'; `end` is the position
// after the closing quote.
bool readQuoted(const std::string& text, std::size_t at, std::string& word, std::size_t& end, std::string& error) {
    word.clear();
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            end = i + 1;
            return true;
        }
        if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) {
            word += text[++i];
            continue;
        }
        word += c;
    }
    // Here `word` holds the partial text and `end` was never set, so callers must use neither
    // after false.
    error = "a quote is not closed";
    return false;
}

}  // namespace

std::string trimmed(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isBlank(text[begin])) ++begin;
    while (end > begin && isBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

bool splitCommands(const std::string& text, std::vector<std::string>& commands, std::string& error) {
    commands.clear();
    std::string current;
    bool inQuotes = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A backslash inside quotes travels with the next character, so an escaped quote does not
        // flip inQuotes. Both stay in the command for readQuoted to decode later. Outside quotes a
        // backslash has no effect: a\;b is still cut at the semicolon.
        if (inQuotes && c == '\\' && i + 1 < text.size()) {
            current += c;
            current += text[++i];
            continue;
        }
        if (c == '"') inQuotes = !inQuotes;
        if (c == ';' && !inQuotes) {
            // Blank pieces vanish: "show;; quit ;" gives the two commands show and quit.
            if (!trimmed(current).empty()) commands.push_back(trimmed(current));
            current.clear();
            continue;
        }
        current += c;
    }
    // Commands cut before the open quote are already in `commands`, so the return value decides
    // whether the list may be used.
    if (inQuotes) {
        error = "a quote is not closed";
        return false;
    }
    if (!trimmed(current).empty()) commands.push_back(trimmed(current));
    return true;
}

bool takeWord(const std::string& text, std::string& word, std::string& rest, std::string& error) {
    const std::string line = trimmed(text);
    word.clear();
    rest.clear();
    // A blank line is a success with an empty word; CommandRunner::run relies on this to treat it
    // as nothing to do.
    if (line.empty()) return true;
    std::size_t end = 0;
    if (line[0] == '"') {
        if (!readQuoted(line, 0, word, end, error)) return false;
        // "a"b is refused instead of being read as two words.
        if (end < line.size() && !isBlank(line[end])) {
            error = "a quoted word must be followed by a blank";
            return false;
        }
    } else {
        while (end < line.size() && !isBlank(line[end])) ++end;
        // Quotes after the first character are ordinary here: ab"c d" gives the word ab"c and the
        // rest d".
        word = line.substr(0, end);
    }
    rest = trimmed(line.substr(end));
    return true;
}

bool restArgument(const std::string& text, std::string& value, std::string& error) {
    const std::string line = trimmed(text);
    // Only a leading quote starts quoting, so say "x" is returned whole, quotes included.
    if (line.empty() || line[0] != '"') {
        value = line;
        return true;
    }
    std::string word;
    std::size_t end = 0;
    if (!readQuoted(line, 0, word, end, error)) return false;
    if (end != line.size()) {
        error = "nothing may follow the quoted text";
        return false;
    }
    value = word;
    return true;
}

bool parseSeconds(const std::string& text, double& seconds) {
    // "30s" reads as 30 seconds, as the messages write them.
    std::string number = text;
    // One trailing s is dropped: "30ss" becomes "30s", which strtod does not read to its end, so
    // it is refused.
    if (number.size() > 1 && number.back() == 's') number.pop_back();
    // strtod itself would accept leading blanks, signs, "inf" and "nan"; asking for a digit or
    // point first keeps these out.
    if (number.empty() || !(std::isdigit(static_cast<unsigned char>(number[0])) || number[0] == '.')) return false;
    char* end = nullptr;
    const double value = std::strtod(number.c_str(), &end);
    // A lone "." converts nothing, "5x" leaves a tail and "1e999" overflows to infinity; each is
    // refused. `seconds` is written only on success, which lets parseWaitTarget keep its default
    // limit.
    if (end == number.c_str() || *end != '\0' || !std::isfinite(value) || value < 0.0 || value > 86400.0) return false;
    seconds = value;
    return true;
}

bool looksLikeNumber(const std::string& text) {
    std::size_t at = 0;
    while (at < text.size() && at < 2 && (text[at] == '-' || text[at] == '+' || text[at] == '.')) ++at;
    // At most two signs or points are skipped: "-.5" counts as a number, "-" alone does not.
    return at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]));
}

namespace {

const char* const kBadLimit = " is not a time limit (seconds from 0 to 86400); quote the text if it belongs to it";

// Reads the marks "!" and "~" in front of a text.
std::size_t readMarks(const std::string& line, std::size_t at, WaitText& text) {
    if (at < line.size() && line[at] == '!') {
        text.failure = true;
        ++at;
    }
    if (at < line.size() && line[at] == '~') {
        text.contains = true;
        ++at;
    }
    return at;
}

}  // namespace

bool parseWaitTarget(const std::string& text, WaitTarget& target, std::string& error) {
    // Drops texts and a limit left from an earlier call and restores the 30 second default.
    target = WaitTarget{};
    const std::string line = trimmed(text);
    WaitText first;
    std::size_t at = readMarks(line, 0, first);
    if (at < line.size() && line[at] == '"') {
        // Quoted texts, one or more, then an optional limit.
        for (;;) {
            std::size_t end = 0;
            if (!readQuoted(line, at, first.text, end, error)) return false;
            target.texts.push_back(first);
            at = end;
            while (at < line.size() && isBlank(line[at])) ++at;
            if (at == line.size()) return true;
            first = WaitText{};
            // The marks are read ahead without moving `at`, because only a quote behind them makes
            // this another text.
            const std::size_t next = readMarks(line, at, first);
            if (next < line.size() && line[next] == '"') {
                // Unmarked texts need a blank between them: "a""b" leaves the loop and fails as a
                // time limit, while "a"!"b" passes because the mark separates them.
                if (next == at && !isBlank(line[at - 1])) break;
                at = next;
                continue;
            }
            break;
        }
        const std::string after = trimmed(line.substr(at));
        if (!parseSeconds(after, target.seconds)) {
            error = "after the quoted texts only a number of seconds may follow, not " + quoted(after);
            return false;
        }
        return true;
    }
    std::string rest = line.substr(at);
    if (rest.empty()) {
        error = "no text to wait for (write \"\" to wait for an empty display)";
        return false;
    }
    // With "Plugin 1 of 2" the last word is a valid limit, so the text is "Plugin 1 of" and the
    // limit 2 seconds. A single word such as 440 has no blank and stays a text.
    const std::size_t lastBlank = rest.find_last_of(" \t");
    if (lastBlank != std::string::npos) {
        const std::string last = rest.substr(lastBlank + 1);
        if (parseSeconds(last, target.seconds)) {
            rest = trimmed(rest.substr(0, lastBlank));
        } else if (looksLikeNumber(last)) {
            // "Step 90000" fails here, since silently taking the number as text would hide a
            // mistyped limit.
            error = quoted(last) + kBadLimit;
            return false;
        }
    }
    first.text = rest;
    target.texts.push_back(first);
    return true;
}

std::string lowerCase(const std::string& text) {
    std::string result = text;
    // tolower is undefined for negative values other than EOF, and a char above 127 may be
    // negative, hence the cast.
    for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

bool sameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string quoted(const std::string& text) {
    std::string result = "\"";
    for (const char c : text) {
        // Escapes just the two characters readQuoted unescapes, so the result reads back as the
        // same text.
        if (c == '"' || c == '\\') result += '\\';
        result += c;
    }
    return result + "\"";
}

}  // namespace vesk::host
