#pragma once
// How command lines are cut into commands and words. Words may be quoted
// with double quotes (\" and \\ inside); a command's last argument is usually
// the rest of the line, so texts with blanks need no quotes.
#include <string>
#include <vector>

namespace vesk::host {

// Cuts an inline command list ("show; quit") at every ';' outside quotes;
// empty commands are dropped, each command is trimmed.
[[nodiscard]] bool splitCommands(const std::string& text, std::vector<std::string>& commands, std::string& error);

std::string trimmed(const std::string& text);

// Takes the first word of `text` (quoted or not) into `word` and the trimmed
// remainder into `rest`. False with an error for an unclosed quote.
[[nodiscard]] bool takeWord(const std::string& text, std::string& word, std::string& rest, std::string& error);

// A trailing argument: the trimmed text, or the contents of one quoted word
// when the text is exactly that. False with an error for bad quoting.
[[nodiscard]] bool restArgument(const std::string& text, std::string& value, std::string& error);

// A number of seconds: a finite decimal number from 0 to one day.
[[nodiscard]] bool parseSeconds(const std::string& text, double& seconds);
// A word a reader would take for a number: it starts with a digit, maybe
// after a sign or a point ("5", "-5", "1e9", "30x").
bool looksLikeNumber(const std::string& text);

// One text a wait can end on.
struct WaitText {
    std::string text;
    bool contains = false;  // "~text": the display only has to contain the text
    bool failure = false;   // "!text": showing it ends the wait as a failure
};

struct WaitTarget {
    std::vector<WaitText> texts;  // any of them ends the wait; at least one
    double seconds = 30.0;
};

// "<text> [seconds]" or one or more quoted texts and an optional time limit:
// "\"<text>\" [\"<text>\" ...] [seconds]"; each text may be marked "~"
// (contains) and "!" (a failure), in that order: !~"failed". Unquoted, a
// last word that looks like a number is the time limit when words come
// before it, and an error when it is not a valid one.
[[nodiscard]] bool parseWaitTarget(const std::string& text, WaitTarget& target, std::string& error);

bool sameIgnoringCase(const std::string& a, const std::string& b);
// The text with its ASCII letters in lower case.
std::string lowerCase(const std::string& text);

// The text in double quotes with \ and " escaped, for messages.
std::string quoted(const std::string& text);

}  // namespace vesk::host
