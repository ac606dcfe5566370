// What screen mode draws: the screen on top and the transcript's last rows
// below it within the terminal's rows (the last kept for the prompt), the
// latest answer whole where it fits, the screen's end giving way for it
// with a row that says so, and every row within the width.
#include <gtest/gtest.h>

#include "tools/host/TerminalPicture.h"

namespace vesk::host {
namespace {

std::vector<std::string> numbered(const std::string& prefix, int count) {
    std::vector<std::string> rows;
    for (int i = 1; i <= count; ++i) rows.push_back(prefix + std::to_string(i));
    return rows;
}

std::deque<std::string> notesOf(const std::vector<std::string>& rows) { return {rows.begin(), rows.end()}; }

TEST(TerminalPicture, TheScreenAndAsMuchTranscriptAsTheRowsHold) {
    const std::vector<std::string> screen = numbered("s", 5);
    // Room for everything: a blank row between, the prompt's row free.
    TerminalPicture picture = pictureFor(screen, notesOf({"n1", "n2"}), 0, 10, 80, true);
    EXPECT_TRUE(picture.fits);
    EXPECT_EQ(picture.rows, (std::vector<std::string>{"s1", "s2", "s3", "s4", "s5", "", "n1", "n2"}));
    // Less room: the oldest notes go first, then the blank row.
    picture = pictureFor(screen, notesOf(numbered("n", 9)), 0, 10, 80, true);
    EXPECT_EQ(picture.rows, (std::vector<std::string>{"s1", "s2", "s3", "s4", "s5", "n6", "n7", "n8", "n9"}));
    // Too little: the screen keeps its top and says how much gave way, the
    // transcript its last rows.
    picture = pictureFor(numbered("s", 12), notesOf(numbered("n", 9)), 0, 10, 80, true);
    ASSERT_EQ(picture.rows.size(), 9u);
    EXPECT_EQ(std::vector<std::string>(picture.rows.begin(), picture.rows.begin() + 4),
              (std::vector<std::string>{"s1", "s2", "s3", "s4"}));
    EXPECT_EQ(picture.rows[4], "(8 more rows of the screen: the next command brings them back)");
    EXPECT_EQ(std::vector<std::string>(picture.rows.begin() + 5, picture.rows.end()),
              (std::vector<std::string>{"n6", "n7", "n8", "n9"}));
}

TEST(TerminalPicture, TheLatestAnswerStaysWholeWhereItFits) {
    const std::vector<std::string> screen = numbered("s", 6);
    std::vector<std::string> notes = numbered("old", 3);
    for (const std::string& row : numbered("a", 6)) notes.push_back(row);
    // Six rows of answer in a terminal of ten: three of the screen above it (its top, a row saying what gave way).
    TerminalPicture picture = pictureFor(screen, notesOf(notes), 6, 10, 80, true);
    EXPECT_TRUE(picture.fits);
    EXPECT_EQ(picture.rows, (std::vector<std::string>{"s1", "s2",
                                                      "(4 more rows of the screen: the next command "
                                                      "brings them back)",
                                                      "a1", "a2", "a3", "a4", "a5", "a6"}));
    // An answer taller than the terminal: everything, printed so that its end shows.
    picture = pictureFor(screen, notesOf(notes), 6, 6, 80, true);
    EXPECT_FALSE(picture.fits);
    EXPECT_EQ(picture.rows.back(), "a6");
    EXPECT_EQ(picture.rows.front(), "s1");
    // The long form is never cut.
    picture = pictureFor(numbered("s", 30), notesOf({"n1"}), 1, 10, 80, false);
    EXPECT_FALSE(picture.fits);
    EXPECT_EQ(picture.rows.size(), 32u);
    // Height unknown: all of the screen and the last rows of the transcript.
    picture = pictureFor(screen, notesOf(numbered("n", 20)), 0, 0, 80, true);
    EXPECT_FALSE(picture.fits);
    EXPECT_EQ(picture.rows.size(), 6u + 1u + kTranscriptRowsUnknown);
}

TEST(TerminalPicture, RowsAreCountedAsTheTerminalShowsThem) {
    // A note of several lines, and one wider than the terminal, take the rows they show on.
    const std::string wide(100, 'w');
    const TerminalPicture picture = pictureFor({std::string(90, 's')}, notesOf({"x\ny", wide}), 0, 10, 40, true);
    ASSERT_TRUE(picture.fits);
    ASSERT_GE(picture.rows.size(), 6u);
    EXPECT_EQ(picture.rows[0], std::string(39, 's') + "~");
    EXPECT_EQ(std::vector<std::string>(picture.rows.begin() + 2, picture.rows.begin() + 4),
              (std::vector<std::string>{"x", "y"}));
    for (const std::string& row : picture.rows) EXPECT_LE(row.size(), 40u) << row;
    std::string joined;
    for (std::size_t k = 4; k < picture.rows.size(); ++k) joined += picture.rows[k];
    EXPECT_EQ(joined.find_first_not_of("w "), std::string::npos) << joined;
    EXPECT_GE(picture.rows.size() - 4, 3u);  // 100 columns on a 40-column terminal
}

}  // namespace
}  // namespace vesk::host
