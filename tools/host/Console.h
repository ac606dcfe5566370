#pragma once
// What the user sees. Screen mode (stdout is a terminal): the parameter
// screen is redrawn whole, with the transcript's last rows and the prompt
// below it (tools/host/TerminalPicture.h). Log mode (a file or pipe, or --log): only lines that changed,
// each as "Name: text", commands echoed as "> command", errors on stderr.
// All output of the tool's threads goes through one lock.
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tools/host/ParameterScreen.h"

namespace vesk::host {

class Console {
public:
    enum class Mode { Screen, Log };

    struct Settings {
        Mode mode = Mode::Log;
        bool prompt = false;        // interactive: show a prompt
        bool echoCommands = false;  // log mode: repeat each command in the output
        std::FILE* out = stdout;
        std::FILE* err = stderr;  // log mode errors and the prompt
    };

    explicit Console(const Settings& settings) : settings_(settings) {}

    Mode mode() const { return settings_.mode; }

    // The title lines and the screen's layout; then the parameters as they
    // are at start (log mode prints the title only).
    void start(const std::vector<std::string>& title, const ScreenLayout& layout,
               const std::vector<ParameterLine>& lines);

    // Reads the parameters under the output lock (so two threads cannot print
    // one change twice or out of order) and shows what changed.
    void update(const std::function<std::vector<ParameterLine>()>& read);

    // "show": the screen folded to fit a terminal; "show all" (`all`): every
    // parameter on its own line, which screen mode then keeps until "show".
    void showScreen(const std::vector<ParameterLine>& lines, bool all);
    void command(const std::string& text);
    void note(const std::string& text);
    void error(const std::string& text);
    // "warning: text" (log mode: on stderr, after "vesk-host: ").
    void warning(const std::string& text);
    void prompt();

    // The line editor's side (tools/host/LineEditor.h): while it edits, it
    // draws the prompt and holds the output lock except while it waits for
    // a key; output made meanwhile asks it to draw its line again, through
    // `wakeFd` (a byte written) and takeRedraw.
    void startEditing(int wakeFd);
    void stopEditing();
    void holdOutput() { mutex_.lock(); }
    void releaseOutput() { mutex_.unlock(); }
    bool takeRedraw();  // with the output held
    // With the output held: in screen mode adds a note to the transcript and
    // draws again (true); in log mode does nothing (false).
    bool noteHeld(const std::string& text);
    std::FILE* promptStream() const { return settings_.mode == Mode::Screen ? settings_.out : settings_.err; }
    void finish();  // last screen or nothing; leaves the cursor on a fresh line

private:
    void addNoteLocked(const std::string& text);
    void redrawLocked();
    void writeLocked(std::FILE* stream, const std::string& text);

    Settings settings_;
    std::mutex mutex_;
    std::vector<std::string> title_;
    ScreenLayout layout_;
    std::vector<ParameterLine> shown_;
    std::deque<std::string> notes_;
    std::size_t answer_ = 0;  // the notes since the latest command's echo, the echo included
    bool longForm_ = false;
    bool promptShown_ = false;
    int wakeFd_ = -1;  // the editor is active
    bool redraw_ = false;
};

}  // namespace vesk::host
