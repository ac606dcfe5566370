// How vesk-host cuts command lines: inline lists, quoted words and the
// arguments of wait.
#include <gtest/gtest.h>

#include "tools/host/CommandText.h"

namespace vesk::host {
namespace {

TEST(CommandText, InlineListsSplitAtSemicolonsOutsideQuotes) {
    std::vector<std::string> commands;
    std::string error;
    ASSERT_TRUE(splitCommands(" show ;; wait info \"a; b\" 5;quit ", commands, error)) << error;
    EXPECT_EQ(commands, (std::vector<std::string>{"show", "wait info \"a; b\" 5", "quit"}));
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
    ASSERT_TRUE(takeWord(rest, word, rest, error));
    EXPECT_EQ(word, "Update All");
    EXPECT_EQ(rest, "=1");
    EXPECT_FALSE(takeWord("\"ab\"cd", word, rest, error));
    EXPECT_FALSE(takeWord("\"ab", word, rest, error));

    std::string value;
    ASSERT_TRUE(restArgument(" To install ", value, error));
    EXPECT_EQ(value, "To install");
    ASSERT_TRUE(restArgument("\" padded \"", value, error));
    EXPECT_EQ(value, " padded ");
    EXPECT_FALSE(restArgument("\"a\" b", value, error));
}

struct WaitCase {
    const char* input;
    bool ok;
    const char* text;
    bool contains;
    double seconds;
};

TEST(CommandText, WaitTakesATextAndAnOptionalTimeLimit) {
    const WaitCase cases[] = {
        {"Thank you.", true, "Thank you.", false, 30.0},
        {"Thank you. 5", true, "Thank you.", false, 5.0},
        {"1.00", true, "1.00", false, 30.0},  // a lone number is the text
        {"1.00 90", true, "1.00", false, 90.0},
        {"Plugin 1 of 2", true, "Plugin 1 of", false, 2.0},  // unquoted: the last number is the limit
        {"\"Plugin 1 of 2\"", true, "Plugin 1 of 2", false, 30.0},
        {"\"Plugin 1 of 2\" 0.5", true, "Plugin 1 of 2", false, 0.5},
        {"~Thank", true, "Thank", true, 30.0},
        {"~\"of 2\" 10", true, "of 2", true, 10.0},
        {"\"\"", true, "", false, 30.0},
        {"", false, "", false, 0.0},
        {"\"open", false, "", false, 0.0},
        {"\"done\" soon", false, "", false, 0.0},
        {"done -5", true, "done -5", false, 30.0},  // not a time limit
        {"done 1e9", true, "done 1e9", false, 30.0},
    };
    for (const WaitCase& c : cases) {
        SCOPED_TRACE(c.input);
        WaitTarget target;
        std::string error;
        ASSERT_EQ(parseWaitTarget(c.input, target, error), c.ok) << error;
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(target.text, c.text);
        EXPECT_EQ(target.contains, c.contains);
        EXPECT_DOUBLE_EQ(target.seconds, c.seconds);
    }
}

}  // namespace
}  // namespace vesk::host
