#pragma once
// What screen mode draws in a terminal: the parameter screen at the top and
// the transcript (commands, their answers, errors, notes) below it, newest
// last, above the prompt's row. The transcript always keeps its last few
// rows in view, and the latest command's whole answer when the terminal can
// hold it: the screen's end gives way to them, with a row saying so. Every
// row fits the width, so what is drawn takes exactly the rows counted.
#include <cstddef>
#include <deque>
#include <string>
#include <vector>

namespace vesk::host {

// The transcript rows kept in view, however tall the screen.
constexpr std::size_t kTranscriptRows = 4;
// The transcript rows shown when the terminal's height is unknown.
constexpr std::size_t kTranscriptRowsUnknown = 8;

struct TerminalPicture {
    std::vector<std::string> rows;  // top down, each at most the width
    // False when the rows are more than the terminal holds (the screen's
    // long form, an answer taller than the terminal): they are then printed
    // after clearing, so that their end stays in view.
    bool fits = true;
};

// `notes` newest last, `answer` the number of them that the latest command
// printed (its echo included); `rows` and `width` the terminal's (rows 0:
// unknown); `cut`: the screen may lose its end (the folded screen), or must
// stay whole (the long form).
TerminalPicture pictureFor(const std::vector<std::string>& screen, const std::deque<std::string>& notes,
                           std::size_t answer, std::size_t rows, std::size_t width, bool cut);

}  // namespace vesk::host
