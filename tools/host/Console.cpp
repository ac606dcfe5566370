#include "tools/host/Console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

namespace vesk::host {

namespace {

constexpr std::size_t kNotesKept = 8;
constexpr const char* kPrompt = "vesk-host> ";

// Rows of the terminal on stdout, 0 when unknown.
std::size_t terminalRows() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_row;
}

}  // namespace

void Console::writeLocked(std::FILE* stream, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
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

void Console::update(const std::function<std::vector<ParameterLine>()>& read) {
    const std::lock_guard<std::mutex> guard(mutex_);
    std::vector<ParameterLine> lines = read();
    if (lines.empty()) return;  // the plug-in is closed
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

void Console::showScreen(const std::vector<ParameterLine>& lines) {
    const std::lock_guard<std::mutex> guard(mutex_);
    shown_ = lines;
    if (settings_.mode == Mode::Screen) {
        redrawLocked();
        return;
    }
    std::string text;
    for (const std::string& line : title_) text += line + "\n";
    for (const std::string& line : screenLines(shown_, layout_)) text += line + "\n";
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

void Console::prompt() {
    const std::lock_guard<std::mutex> guard(mutex_);
    if (!settings_.prompt) return;
    promptShown_ = true;
    if (settings_.mode == Mode::Screen)
        redrawLocked();
    else
        writeLocked(settings_.err, kPrompt);
}

void Console::finish() {
    const std::lock_guard<std::mutex> guard(mutex_);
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
    std::vector<std::string> lines = title_;
    lines.emplace_back();
    for (std::string& line : screenLines(shown_, layout_)) lines.push_back(std::move(line));
    lines.emplace_back();
    for (const std::string& note : notes_) lines.push_back(note);
    const bool withPrompt = settings_.prompt && promptShown_;

    // A screen that fits is overwritten in place (no flicker); a taller one is
    // printed after clearing, so its end stays in view.
    const std::size_t rows = terminalRows();
    const bool fits = rows > 0 && lines.size() + (withPrompt ? 1 : 0) <= rows;
    std::string text = fits ? "\x1b[H" : "\x1b[H\x1b[2J";
    for (const std::string& line : lines) text += line + (fits ? "\x1b[K\n" : "\n");
    if (withPrompt) text += kPrompt;
    text += "\x1b[J";
    writeLocked(settings_.out, text);
}

}  // namespace vesk::host
