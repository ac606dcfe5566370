/*
 * Turns parameter lines, notes and commands into terminal output, either as a whole screen drawn
 * again after a change or as a plain log. The public methods that print lock mutex_, update the
 * stored state and end in redrawLocked or writeLocked, which expect the lock to be held.
 * redrawLocked builds its text from that stored state and the terminal's height, so the state must
 * be changed before it runs. While a line editor is active, writeLocked also asks it to draw its
 * line again and wakes it through wakeFd_.
 */
#include "tools/host/Console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>

namespace vesk::host {

namespace {

// Notes beyond this number are dropped for good in addNoteLocked; kNotesAlwaysShown limits how far
// a small terminal may hide the ones that are kept.
constexpr std::size_t kNotesKept = 8;
constexpr std::size_t kNotesAlwaysShown = 3;
constexpr std::size_t kScreenWidth = 80;
constexpr const char* kPrompt = "vesk-host> ";

// Rows of the terminal on stdout, 0 when unknown.
std::size_t terminalRows() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_row;
}

}  // namespace

std::vector<std::string> screenModeLines(const std::vector<std::string>& title, const std::vector<std::string>& screen,
                                         const std::deque<std::string>& notes, std::size_t rows, bool withPrompt) {
    // One row is kept for the prompt. With 10 rows and a prompt, room is 9: 1 title line, 5 screen
    // lines, 8 notes and 2 blanks make 16, so the notes fall to 3 (11 lines), then the blanks go
    // and 9 remain. With rows 0 nothing is trimmed.
    const std::size_t room = rows > 0 ? rows - (withPrompt ? 1 : 0) : 0;
    std::size_t shownNotes = notes.size();
    bool blanks = true;
    const auto total = [&] { return title.size() + screen.size() + shownNotes + (blanks ? 2 : 0); };
    if (rows > 0) {
        while (total() > room && shownNotes > kNotesAlwaysShown) --shownNotes;
        if (total() > room) blanks = false;
    }
    std::vector<std::string> lines = title;
    if (blanks) lines.emplace_back();
    lines.insert(lines.end(), screen.begin(), screen.end());
    if (blanks) lines.emplace_back();
    lines.insert(lines.end(), notes.end() - static_cast<std::ptrdiff_t>(shownNotes), notes.end());
    return lines;
}

// The caller holds mutex_. Output to a terminal disturbs the line being edited, so redraw_ is set
// before the wake-up byte is sent; output to a file or pipe leaves the editor alone.
void Console::writeLocked(std::FILE* stream, const std::string& text) {
    const bool overPrompt = wakeFd_ >= 0 && isatty(fileno(stream)) != 0;
    // A line being edited is cleared first and drawn again after.
    if (overPrompt && settings_.mode == Mode::Log) std::fputs("\r\x1b[K", stream);
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
    if (overPrompt) {
        redraw_ = true;
        const char wake = 1;
        if (write(wakeFd_, &wake, 1) < 0) {
            // A full pipe already holds a wake-up.
        }
    }
}

void Console::startEditing(int wakeFd) {
    const std::lock_guard<std::mutex> guard(mutex_);
    wakeFd_ = wakeFd;
}

void Console::stopEditing() {
    const std::lock_guard<std::mutex> guard(mutex_);
    wakeFd_ = -1;
    redraw_ = false;
}

// Reads and clears the request in one go. It takes no lock because the caller already holds mutex_
// through holdOutput, and a std::mutex must not be locked twice by one thread.
bool Console::takeRedraw() {
    const bool wanted = redraw_;
    redraw_ = false;
    return wanted;
}

void Console::start(const std::vector<std::string>& title, const ScreenLayout& layout,
                    const std::vector<ParameterLine>& lines) {
    const std::lock_guard<std::mutex> guard(mutex_);
    title_ = title;
    layout_ = layout;
    shown_ = lines;
    if (settings_.mode == Mode::Screen) {
        redrawLocked();
        return;
    }
    std::string text;
    for (const std::string& line : title_) text += line + "\n";
    writeLocked(settings_.out, text);
}

// read runs with mutex_ held, so it must not call back into a Console method that locks.
void Console::update(const std::function<std::vector<ParameterLine>()>& read) {
    const std::lock_guard<std::mutex> guard(mutex_);
    std::vector<ParameterLine> lines = read();
    if (lines.empty()) return;  // the plug-in is closed
    // The comparison needs the old shown_, so the new lines replace it afterwards.
    const std::vector<std::string> changes = changedLines(shown_, lines, layout_);
    shown_ = std::move(lines);
    if (changes.empty()) return;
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
    // Later updates are compared with the lines stored here, so a change already visible in this
    // print is not reported again.
    shown_ = lines;
    if (settings_.mode == Mode::Screen) {
        longForm_ = all;
        redrawLocked();
        return;
    }
    std::string text;
    for (const std::string& line : title_) text += line + "\n";
    for (const std::string& line : all ? screenLines(shown_, layout_) : compactScreenLines(shown_, layout_, kScreenWidth))
        text += line + "\n";
    writeLocked(settings_.out, text);
}

void Console::command(const std::string& text) {
    const std::lock_guard<std::mutex> guard(mutex_);
    if (settings_.mode == Mode::Screen) {
        addNoteLocked("> " + text);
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

// promptShown_ stays set until a note or finish clears it. In log mode with an active editor
// nothing is written here.
void Console::prompt() {
    const std::lock_guard<std::mutex> guard(mutex_);
    if (!settings_.prompt) return;
    promptShown_ = true;
    if (settings_.mode == Mode::Screen)
        redrawLocked();
    else if (wakeFd_ < 0)
        writeLocked(settings_.err, kPrompt);
}

void Console::finish() {
    const std::lock_guard<std::mutex> guard(mutex_);
    // Cleared first so that the last screen is drawn without a prompt.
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
    while (notes_.size() > kNotesKept) notes_.pop_front();
}

void Console::redrawLocked() {
    const bool withPrompt = settings_.prompt && promptShown_;
    const std::size_t rows = terminalRows();
    const std::vector<std::string> screen =
        longForm_ ? screenLines(shown_, layout_) : compactScreenLines(shown_, layout_, kScreenWidth);
    const std::vector<std::string> lines = screenModeLines(title_, screen, notes_, rows, withPrompt);

    // A screen that fits is overwritten in place (no flicker); a taller one is
    // printed after clearing, so its end stays in view.
    const bool fits = rows > 0 && lines.size() + (withPrompt ? 1 : 0) <= rows;
    // Overwriting in place leaves old text behind, so ESC[K erases the rest of each line and the
    // closing ESC[J erases rows left over from a taller screen.
    std::string text = fits ? "\x1b[H" : "\x1b[H\x1b[2J";
    for (const std::string& line : lines) text += line + (fits ? "\x1b[K\n" : "\n");
    text += "\x1b[J";
    if (withPrompt && wakeFd_ < 0) text += kPrompt;
    writeLocked(settings_.out, text);
}

}  // namespace vesk::host
