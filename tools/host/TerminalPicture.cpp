#include "tools/host/TerminalPicture.h"

#include <algorithm>

#include "tools/host/TextFold.h"

namespace vesk::host {

namespace {

// The notes from the `first` on as terminal rows.
std::vector<std::string> rowsOf(const std::deque<std::string>& notes, std::size_t first, std::size_t width) {
    std::vector<std::string> rows;
    for (std::size_t k = first; k < notes.size(); ++k)
        for (const std::string& row : foldText(notes[k], width)) rows.push_back(fitted(row, width));
    return rows;
}

}  // namespace

TerminalPicture pictureFor(const std::vector<std::string>& screen, const std::deque<std::string>& notes,
                           std::size_t answer, std::size_t rows, std::size_t width, bool cut) {
    TerminalPicture picture;
    std::vector<std::string> top;
    for (const std::string& row : screen) top.push_back(fitted(row, width));
    const std::vector<std::string> transcript = rowsOf(notes, 0, width);
    const std::size_t answerRows = rowsOf(notes, notes.size() - std::min(answer, notes.size()), width).size();
    const auto lastRows = [&](std::size_t n) {
        n = std::min(n, transcript.size());
        return std::vector<std::string>(transcript.end() - static_cast<std::ptrdiff_t>(n), transcript.end());
    };
    const auto compose = [&](const std::vector<std::string>& upper, bool blank, const std::vector<std::string>& lower) {
        picture.rows = upper;
        if (blank) picture.rows.emplace_back();
        picture.rows.insert(picture.rows.end(), lower.begin(), lower.end());
    };

    const std::size_t wanted = std::max(std::min(kTranscriptRows, transcript.size()), answerRows);
    if (rows == 0) {
        compose(top, true, lastRows(std::max(wanted, kTranscriptRowsUnknown)));
        picture.fits = false;
        return picture;
    }
    // The last row stays for the prompt (or the cursor), so that drawing
    // never scrolls the terminal.
    const std::size_t room = rows > 1 ? rows - 1 : 1;
    if (!cut || wanted + 1 > room) {
        // Whole, and taller than the terminal perhaps: printed so that the end shows.
        compose(top, true, lastRows(wanted));
        picture.fits = picture.rows.size() <= room;
        if (picture.fits) compose(top, true, lastRows(room - top.size() - 1));
        return picture;
    }
    const std::size_t screenRoom = room - wanted;
    if (top.size() > screenRoom) {
        // The screen's end gives way, and says so.
        std::vector<std::string> kept(top.begin(), top.begin() + static_cast<std::ptrdiff_t>(screenRoom));
        if (screenRoom > 1) {
            const std::size_t hidden = top.size() - (screenRoom - 1);
            kept.back() = fitted("(" + std::to_string(hidden) +
                                     " more rows of the screen: the next command "
                                     "brings them back)",
                                 width);
        }
        compose(kept, false, lastRows(wanted));
        return picture;
    }
    // All of it: a blank row between the two when no transcript row needs
    // it, and as much of the transcript as the rest holds.
    const bool blank = top.size() + 1 + transcript.size() <= room;
    compose(top, blank, lastRows(room - top.size() - (blank ? 1 : 0)));
    return picture;
}

}  // namespace vesk::host
