/*
 * Keeps the title, the parameter lines and a transcript of notes, and turns them into terminal or
 * log output. The public calls take mutex_, change that state and then either rebuild the whole
 * picture through redrawLocked or write plain text; both ways end in writeLocked. While a line
 * editor is active, writeLocked also raises redraw_ and sends a byte to the editor's descriptor.
 * The mutex is not recursive, so the Locked helpers, noteHeld and takeRedraw expect the caller to
 * hold it already.
 */
#include "tools/host/Console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>

#include "tools/host/TerminalPicture.h"

namespace vesk::host {

namespace {

// Enough for any answer a terminal can show whole.
constexpr std::size_t kNotesKept = 200;
// Serves both as the widest layout and as the width assumed when the terminal gives none.
constexpr std::size_t kScreenWidth = 80;
constexpr const char* kPrompt = "vesk-host> ";

// Rows and columns of the terminal on stdout, 0 when unknown.
winsize terminalSize() {
    // Fails when stdout is no terminal; the zeros then tell redrawLocked that the size is unknown.
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return winsize{};
    return size;
}

}  // namespace

void Console::writeLocked(std::FILE* stream, const std::string& text) {
    // Output to a file or pipe does not disturb the edited line, so it needs neither clearing nor
    // a redraw. In screen mode the picture clears its rows itself.
    const bool overPrompt = wakeFd_ >= 0 && isatty(fileno(stream)) != 0;
    // A line being edited is cleared first and drawn again after.
    if (overPrompt && settings_.mode == Mode::Log) std::fputs("\r\x1b[K", stream);
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
    if (overPrompt) {
        // Set under the lock before the byte goes out, so an editor that wakes and takes the lock
        // finds the request. The flag holds the request; the byte just ends the wait.
        redraw_ = true;
        const char wake = 1;
        if (write(wakeFd_, &wake, 1) < 0) {
            // A full pipe already holds a wake-up.
        }
    }
}

void Console::startEditing(int wakeFd) {
    const std::lock_guard<std::mutex> guard(mutex_);
    // The descriptor is borrowed: stopEditing forgets it without closing it.
    wakeFd_ = wakeFd;
}

void Console::stopEditing() {
    const std::lock_guard<std::mutex> guard(mutex_);
    wakeFd_ = -1;
    // A request left over from this editor must not reach the next one.
    redraw_ = false;
}

bool Console::takeRedraw() {
    const bool wanted = redraw_;
    redraw_ = false;
    return wanted;
}

// Calling note here instead would lock the mutex a second time on the same thread, which
// std::mutex does not allow.
bool Console::noteHeld(const std::string& text) {
    if (settings_.mode != Mode::Screen) return false;
    addNoteLocked(text);
    // This may leave a wake-up byte in the pipe; the editor then wakes and takeRedraw answers
    // false.
    redrawLocked();
    redraw_ = false;  // the editor draws its line again itself
    return true;
}

void Console::start(const std::vector<std::string>& title, const ScreenLayout& layout,
                    const std::vector<ParameterLine>& lines) {
    const std::lock_guard<std::mutex> guard(mutex_);
    title_ = title;
    layout_ = layout;
    // Stored in log mode too, where the values are not printed, because the first update compares
    // against them.
    shown_ = lines;
    if (settings_.mode == Mode::Screen) {
        // The screen keeps its first line; the others start the transcript.
        if (title_.size() > 1) {
            for (std::size_t k = 1; k < title_.size(); ++k) addNoteLocked(title_[k]);
            title_.resize(1);
        }
        redrawLocked();
        return;
    }
    std::string text;
    for (const std::string& line : title_) text += line + "\n";
    writeLocked(settings_.out, text);
}

void Console::update(const std::function<std::vector<ParameterLine>()>& read) {
    const std::lock_guard<std::mutex> guard(mutex_);
    // The read runs with the mutex held, so it must not call back into a method of this class that
    // locks.
    std::vector<ParameterLine> lines = read();
    if (lines.empty()) return;  // the plug-in is closed
    // Compared before shown_ is replaced; afterwards the old lines are gone.
    const std::vector<std::string> changes = changedLines(shown_, lines, layout_);
    shown_ = std::move(lines);
    if (changes.empty()) return;
    // The screen is drawn whole, so here the changed lines matter just as a sign that something
    // changed.
    if (settings_.mode == Mode::Screen) {
        redrawLocked();
        return;
    }
    std::string text;
    for (const std::string& line : changes) text += line + "\n";
    writeLocked(settings_.out, text);
}

void Console::showScreen(const std::vector<ParameterLine>& lines, bool all) {
    const std::lock_guard<std::mutex> guard(mutex_);
    shown_ = lines;
    if (settings_.mode == Mode::Screen) {
        // Kept for later redraws, so an update or a note does not fold the long form again.
        longForm_ = all;
        redrawLocked();
        return;
    }
    std::string text;
    for (const std::string& line : title_) text += line + "\n";
    for (const std::string& line :
         all ? screenLines(shown_, layout_) : compactScreenLines(shown_, layout_, kScreenWidth))
        text += line + "\n";
    writeLocked(settings_.out, text);
}

void Console::command(const std::string& text) {
    const std::lock_guard<std::mutex> guard(mutex_);
    if (settings_.mode == Mode::Screen) {
        addNoteLocked("> " + text);
        // Set after addNoteLocked, which has counted the echo on top of the previous answer. Two
        // notes that follow bring the count to 3.
        answer_ = 1;
        redrawLocked();
    } else if (settings_.echoCommands) {
        writeLocked(settings_.out, "> " + text + "\n");
    }
}

void Console::note(const std::string& text) {
    const std::lock_guard<std::mutex> guard(mutex_);
    if (settings_.mode == Mode::Screen) {
        addNoteLocked(text);
        redrawLocked();
    } else {
        writeLocked(settings_.out, text + "\n");
    }
}

void Console::error(const std::string& text) {
    const std::lock_guard<std::mutex> guard(mutex_);
    if (settings_.mode == Mode::Screen) {
        addNoteLocked("error: " + text);
        redrawLocked();
    } else {
        writeLocked(settings_.err, "vesk-host: " + text + "\n");
    }
}

void Console::warning(const std::string& text) {
    const std::lock_guard<std::mutex> guard(mutex_);
    if (settings_.mode == Mode::Screen) {
        addNoteLocked("warning: " + text);
        redrawLocked();
    } else {
        writeLocked(settings_.err, "vesk-host: warning: " + text + "\n");
    }
}

void Console::prompt() {
    const std::lock_guard<std::mutex> guard(mutex_);
    if (!settings_.prompt) return;
    // Stays set across redraws until a note or finish clears it, so that an update in screen mode
    // draws the prompt again.
    promptShown_ = true;
    // With an active editor, log mode writes nothing here, since the editor draws the prompt
    // itself.
    if (settings_.mode == Mode::Screen)
        redrawLocked();
    else if (wakeFd_ < 0)
        writeLocked(settings_.err, kPrompt);
}

void Console::finish() {
    const std::lock_guard<std::mutex> guard(mutex_);
    // Cleared before the redraw so that the last picture carries no prompt.
    promptShown_ = false;
    if (settings_.mode == Mode::Screen) {
        redrawLocked();
        writeLocked(settings_.out, "\n");
    } else if (settings_.prompt) {
        writeLocked(settings_.err, "\n");
    }
}

void Console::addNoteLocked(const std::string& text) {
    // A command that was typed at the prompt ends the prompt line.
    promptShown_ = false;
    notes_.push_back(text);
    // Counts on when old notes are dropped below: an echo and 250 notes make 251, while notes_
    // holds 200.
    ++answer_;
    while (notes_.size() > kNotesKept) notes_.pop_front();
}

void Console::redrawLocked() {
    const bool withPrompt = settings_.prompt && promptShown_;
    const winsize size = terminalSize();
    // 120 columns give 80, 60 give 60, and an unknown width of 0 gives 80.
    const std::size_t width = size.ws_col > 0 ? std::min<std::size_t>(size.ws_col, kScreenWidth) : kScreenWidth;
    std::vector<std::string> screen = title_;
    for (const std::string& line :
         longForm_ ? screenLines(shown_, layout_) : compactScreenLines(shown_, layout_, width))
        screen.push_back(line);
    const TerminalPicture picture = pictureFor(screen, notes_, answer_, size.ws_row, width, !longForm_);

    // A picture that fits is drawn over the last in place (no flicker), each
    // row cleared whole first, so nothing of a longer row stays; a taller one
    // is printed after clearing, so its end stays in view.
    std::string text = picture.fits ? "\x1b[H" : "\x1b[H\x1b[2J";
    for (const std::string& row : picture.rows) text += "\x1b[2K" + row + "\n";
    // Erases from the cursor to the end of the screen, which removes the rows a taller picture
    // left below this one.
    text += "\x1b[J";
    // An active editor draws the prompt together with its line, so a prompt here would appear
    // twice.
    if (withPrompt && wakeFd_ < 0) text += kPrompt;
    writeLocked(settings_.out, text);
}

}  // namespace vesk::host
