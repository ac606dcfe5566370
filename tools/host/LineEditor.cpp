/*
 * Lets a line be edited at the prompt while other threads print. read() holds the console's output
 * and calls el_gets, which fetches its keys through readKey; that lets the output go only while it
 * waits, and redraws the line when the console asks for it. Tab runs complete. The callbacks share
 * one State with read(), where `dropped` tells a Ctrl-C from the end of input. Callers must check
 * ready() first, since read() uses the editor untested; without libedit it is false.
 */
#include "tools/host/LineEditor.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>

#include "tools/host/CommandText.h"
#include "tools/host/Interrupt.h"
#include "tools/host/TextFold.h"

#if VESK_HOST_LINE_EDITING
#include <histedit.h>
#endif

namespace vesk::host {

#if VESK_HOST_LINE_EDITING

namespace {

constexpr const char* kPrompt = "vesk-host> ";
constexpr int kHistorySize = 500;
constexpr int kPollMs = 100;
constexpr unsigned char kCtrlC = 3;

}  // namespace

struct LineEditor::State {
    Console& console;
    std::vector<std::string> commands;
    std::vector<std::string> takeParameter;
    std::vector<std::string> parameters;
    std::function<std::vector<std::string>(const std::string&, const std::string&)> values;
    EditLine* editor = nullptr;
    History* history = nullptr;
    // A pipe that cuts the wait for a key short: readKey polls the first end, the console is given
    // the second. -1 marks an end that was never opened, which the destructor skips.
    int wake[2] = {-1, -1};
    bool dropped = false;
    bool ended = false;

    State(Console& c, std::vector<std::string> a, std::vector<std::string> b, std::vector<std::string> d,
          std::function<std::vector<std::string>(const std::string&, const std::string&)> v)
        : console(c),
          commands(std::move(a)),
          takeParameter(std::move(b)),
          parameters(std::move(d)),
          values(std::move(v)) {}

    // libedit calls back plain functions, so the State travels as the editor's client data.
    static State& of(EditLine* editor) {
        void* data = nullptr;
        el_get(editor, EL_CLIENTDATA, &data);
        return *static_cast<State*>(data);
    }

    void drainWake() {
        char bytes[64];
        // Ends only because the pipe is non-blocking: once it is empty, read gives -1. On a
        // blocking pipe this would hang the prompt.
        while (::read(wake[0], bytes, sizeof bytes) > 0) {
        }
    }

    // libedit's key reader: waits with the output let go, so the UI thread
    // can draw, and draws the line again after it did.
    static int readKey(EditLine* editor, wchar_t* key) {
        State& state = of(editor);
        for (;;) {
            if (state.console.takeRedraw()) el_set(editor, EL_REFRESH);
            state.console.releaseOutput();
            pollfd ready[2] = {{STDIN_FILENO, POLLIN, 0}, {state.wake[0], POLLIN, 0}};
            // The timeout makes the loop look at the interrupt flags every 100 ms even when the
            // signal was delivered to another thread and did not cut this poll short.
            const int n = poll(ready, 2, kPollMs);
            state.console.holdOutput();
            // Tested before the result of poll, because a signal makes poll return -1 and the next
            // line would go straight back to waiting.
            if (interrupted()) {
                state.dropped = true;
                return -1;
            }
            if (n <= 0) continue;
            if ((ready[1].revents & POLLIN) != 0) state.drainWake();
            // Hang-up and error also go on to the read, which then reports the end. Left out here,
            // they would make poll return at once again and again.
            if ((ready[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            unsigned char byte = 0;
            const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (got <= 0) {
                state.ended = true;
                return 0;
            }
            if (byte == kCtrlC) {  // a terminal that passes it on as a key
                state.dropped = true;
                return -1;
            }
            *key = static_cast<wchar_t>(byte);
            return 1;
        }
    }

    static char* prompt(EditLine*) { return const_cast<char*>(kPrompt); }

    static unsigned char complete(EditLine* editor, int) {
        State& state = of(editor);
        const LineInfo* info = el_line(editor);
        // The buffer has no terminating zero, so the cursor gives the length; text after the
        // cursor plays no part in the completion.
        const std::string before(info->buffer, static_cast<std::size_t>(info->cursor - info->buffer));
        const Completion completion = completeLine(
            before, CompletionSources{state.commands, state.takeParameter, state.parameters, state.values});
        const std::vector<std::string>& found = completion.candidates;
        if (found.empty()) return CC_REFRESH_BEEP;
        const std::string shared = sharedStart(found);
        // With "ga" typed and 2 characters to replace, the candidates "gain" and "gate" share just
        // "ga", so nothing is inserted and both are listed. "gain left" and "gain right" share
        // "gain ", 5 characters, which replaces the "ga". A single candidate is inserted even when
        // it adds nothing, with a space after it unless it is a value.
        if (shared.size() > completion.replaced || found.size() == 1) {
            el_deletestr(editor, static_cast<int>(completion.replaced));
            el_insertstr(editor, (found.size() == 1 ? found[0] + (completion.value ? "" : " ") : shared).c_str());
            return CC_REFRESH;
        }
        std::string list;
        for (const std::string& name : found) list += (list.empty() ? "" : "  ") + name;
        // On the screen, the candidates join the transcript above the prompt.
        const std::string folded = foldedText(list, kTerminalWidth, "");
        if (!state.console.noteHeld(folded)) {
            std::FILE* out = state.console.promptStream();
            std::fprintf(out, "\n%s\n", folded.c_str());
            std::fflush(out);
        }
        return CC_REDISPLAY;
    }
};

LineEditor::LineEditor(Console& console, std::vector<std::string> commands, std::vector<std::string> takeParameter,
                       std::vector<std::string> parameters,
                       std::function<std::vector<std::string>(const std::string&, const std::string&)> values)
    : state_(std::make_unique<State>(console, std::move(commands), std::move(takeParameter), std::move(parameters),
                                     std::move(values))) {
    // Each early return leaves `editor` null, which is what ready() reports. A pipe already opened
    // by then is still closed by the destructor.
    if (isatty(STDIN_FILENO) == 0 || pipe2(state_->wake, O_CLOEXEC | O_NONBLOCK) != 0) return;
    EditLine* editor = el_init("vesk-host", stdin, console.promptStream(), stderr);
    if (editor == nullptr) return;
    int editing = 0;
    // libedit switches editing off for a terminal that cannot move its cursor; the editor is then
    // given up before any history exists.
    if (el_get(editor, EL_EDITMODE, &editing) != 0 || editing == 0) {
        el_end(editor);
        return;
    }
    state_->editor = editor;
    state_->history = history_init();
    HistEvent event;
    history(state_->history, &event, H_SETSIZE, kHistorySize);
    history(state_->history, &event, H_SETUNIQUE, 1);
    // Has to be in place before the first el_gets, as the callbacks follow this pointer without a
    // check.
    el_set(editor, EL_CLIENTDATA, state_.get());
    el_set(editor, EL_EDITOR, "emacs");
    el_set(editor, EL_SIGNAL, 0);  // the tool's own handlers stay
    el_set(editor, EL_PROMPT, &State::prompt);
    el_set(editor, EL_GETCFN, &State::readKey);
    el_set(editor, EL_HIST, history, state_->history);
    // The wide calls take the texts as they are (the narrow ones copy them
    // and never free the copies).
    el_wset(editor, EL_ADDFN, L"vesk-complete", L"complete a command, a parameter name or a list entry",
            &State::complete);
    el_wset(editor, EL_BIND, L"^I", L"vesk-complete", nullptr);
    // Comes last, so the console learns of the pipe only when the editor is fully set up; the
    // destructor calls stopEditing under the same condition.
    console.startEditing(state_->wake[1]);
}

LineEditor::~LineEditor() {
    if (state_->editor != nullptr) {
        // The console is told before the pipe is closed below, because it holds the number of the
        // write end.
        state_->console.stopEditing();
        el_end(state_->editor);
        history_end(state_->history);
    }
    for (const int fd : state_->wake)
        if (fd >= 0) close(fd);
}

bool LineEditor::ready() const { return state_->editor != nullptr; }

LineEditor::Read LineEditor::read(std::string& line) {
    State& state = *state_;
    // Left over from an earlier read, this would turn a Ctrl-D into a dropped line.
    state.dropped = false;
    state.console.holdOutput();
    // The prompt is drawn from here on; earlier output needs no redraw.
    state.console.takeRedraw();
    state.drainWake();
    int count = 0;
    const char* text = el_gets(state.editor, &count);
    std::FILE* out = state.console.promptStream();
    Read result = Read::line;
    if (text != nullptr && count > 0) {
        line.assign(text, static_cast<std::size_t>(count));
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        // Blank lines are returned to the caller but kept out of the history.
        if (!trimmed(line).empty()) {
            HistEvent event;
            history(state.history, &event, H_ENTER, line.c_str());
        }
    } else if (state.dropped && clearInterrupt()) {
        // Reached by a Ctrl-C as signal or as key. After SIGTERM clearInterrupt answers false, so
        // even a dropped line takes the branch below and ends the reading.
        el_reset(state.editor);
        std::fputs("^C\n", out);
        result = Read::dropped;
    } else {
        // Ctrl-D, the input's end or SIGTERM: leave the prompt's line.
        std::fputs("\n", out);
        result = Read::end;
    }
    // Flushed while the output is still held, so the line break comes out ahead of what other
    // threads print next.
    std::fflush(out);
    state.console.releaseOutput();
    return result;
}

#else  // built without libedit: the caller reads plain lines

// Empty, but it must be a complete type for make_unique and for destroying state_.
struct LineEditor::State {};

LineEditor::LineEditor(Console&, std::vector<std::string>, std::vector<std::string>, std::vector<std::string>,
                       std::function<std::vector<std::string>(const std::string&, const std::string&)>)
    : state_(std::make_unique<State>()) {}
LineEditor::~LineEditor() = default;
bool LineEditor::ready() const { return false; }
LineEditor::Read LineEditor::read(std::string&) { return Read::end; }

#endif

}  // namespace vesk::host
