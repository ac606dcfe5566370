// How vesk-host cuts command lines: inline lists, quoted words and the
// arguments of wait.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "tools/host/CommandText.h"

namespace vesk::host {
namespace {

// Checks the functions that a command's text passes through: splitCommands cuts a list into
// commands, takeWord takes one word off the front and hands back the rest, restArgument reads all
// that is left as one value, and parseWaitTarget turns the words after wait into texts and a time
// limit. Each is given malformed input as well and must return false for it. Quotes matter at
// every step, since they keep semicolons, blanks and trailing numbers inside a text. The functions
// are called directly, without a plug-in or a tool process.
TEST(CommandText, InlineListsSplitAtSemicolonsOutsideQuotes) {
    std::vector<std::string> commands;
    std::string error;
    // The empty command between the two semicolons is dropped and outer blanks are trimmed, but
    // the quotes stay in the text, because the word cutting that follows still needs them.
    ASSERT_TRUE(splitCommands(" show ;; wait info \"a; b\" 5;quit ", commands, error)) << error;
    EXPECT_EQ(commands, (std::vector<std::string>{"show", "wait info \"a; b\" 5", "quit"}));
    // An escaped quote does not end the quoted word, so the semicolon after x is still inside it.
    // The backslashes are kept too.
    ASSERT_TRUE(splitCommands("wait info \"say \\\"x;y\\\"\"", commands, error)) << error;
    EXPECT_EQ(commands, (std::vector<std::string>{"wait info \"say \\\"x;y\\\"\""}));
    EXPECT_FALSE(splitCommands("show; wait info \"open", commands, error));
    EXPECT_EQ(error, "a quote is not closed");
}

TEST(CommandText, WordsMayBeQuoted) {
    std::string word, rest, error;
    ASSERT_TRUE(takeWord("  set   \"Update All\"  =1 ", word, rest, error));
    EXPECT_EQ(word, "set");
    EXPECT_EQ(rest, "\"Update All\"  =1");
    // rest is input and output at once, so takeWord must give the right result when both are the
    // same string.
    ASSERT_TRUE(takeWord(rest, word, rest, error));
    EXPECT_EQ(word, "Update All");
    EXPECT_EQ(rest, "=1");
    // After a closing quote only a blank or the end may follow.
    EXPECT_FALSE(takeWord("\"ab\"cd", word, rest, error));
    EXPECT_FALSE(takeWord("\"ab", word, rest, error));

    std::string value;
    ASSERT_TRUE(restArgument(" To install ", value, error));
    EXPECT_EQ(value, "To install");
    // Quotes are how a value keeps its outer blanks; the unquoted one above loses them.
    ASSERT_TRUE(restArgument("\" padded \"", value, error));
    EXPECT_EQ(value, " padded ");
    EXPECT_FALSE(restArgument("\"a\" b", value, error));
}

struct WaitCase {
    const char* input;
    bool ok;
    std::vector<WaitText> texts;
    double seconds;
};

}  // namespace

// Beside WaitText, where the checks find them.
bool operator==(const WaitText& a, const WaitText& b) {
    return a.text == b.text && a.contains == b.contains && a.failure == b.failure;
}

// GoogleTest finds this by argument type and prints a text as wait would take it, such as !~"Check
// failed".
void PrintTo(const WaitText& text, std::ostream* out) {
    *out << (text.failure ? "!" : "") << (text.contains ? "~" : "") << '"' << text.text << '"';
}

namespace {

TEST(CommandText, WaitTakesTextsAndAnOptionalTimeLimit) {
    const WaitCase cases[] = {
        {"Thank you.", true, {{"Thank you.", false, false}}, 30.0},
        {"Thank you. 5", true, {{"Thank you.", false, false}}, 5.0},
        {"Thank you. 5s", true, {{"Thank you.", false, false}}, 5.0},
        {"1.00", true, {{"1.00", false, false}}, 30.0},  // a lone number is the text
        {"1.00 90", true, {{"1.00", false, false}}, 90.0},
        {"Plugin 1 of 2", true, {{"Plugin 1 of", false, false}}, 2.0},  // unquoted: the last number is the limit
        {"\"Plugin 1 of 2\"", true, {{"Plugin 1 of 2", false, false}}, 30.0},
        {"\"Plugin 1 of 2\" 0.5", true, {{"Plugin 1 of 2", false, false}}, 0.5},
        {"~Thank", true, {{"Thank", true, false}}, 30.0},
        {"~\"of 2\" 10", true, {{"of 2", true, false}}, 10.0},
        {"\"\"", true, {{"", false, false}}, 30.0},
        // Several texts: any ends the wait; "!" marks one that ends it as a failure.
        {"\"Connected\" !~\"Check failed\" 60",
         true,
         {{"Connected", false, false}, {"Check failed", true, true}},
         60.0},
        {"~\"ready\" \"Up to date\" ~\"installed.\"",
         true,
         {{"ready", true, false}, {"Up to date", false, false}, {"installed.", true, false}},
         30.0},
        {"!Check failed 3", true, {{"Check failed", false, true}}, 3.0},
        {"", false, {}, 0.0},
        {"\"open", false, {}, 0.0},
        {"\"done\" \"open", false, {}, 0.0},
        {"\"done\" soon", false, {}, 0.0},
        {"\"done\" 5x", false, {}, 0.0},
        {"\"done\"\"again\"", false, {}, 0.0},
        // A malformed time limit is refused, not taken into the text.
        {"done -5", false, {}, 0.0},
        {"done 1e9", false, {}, 0.0},
        {"done 30x", false, {}, 0.0},
        {"done 90000", false, {}, 0.0},
    };
    for (const WaitCase& c : cases) {
        SCOPED_TRACE(c.input);
        WaitTarget target;
        std::string error;
        // A mismatch ends the whole test here, so the rows after it are not tried.
        ASSERT_EQ(parseWaitTarget(c.input, target, error), c.ok) << error;
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(target.texts, c.texts);
        EXPECT_DOUBLE_EQ(target.seconds, c.seconds);
    }
}

}  // namespace
}  // namespace vesk::host
