#pragma once
// The prompt on a terminal: line editing and history (libedit), and Tab
// completing command and parameter names, while the tool's UI thread keeps
// drawing. libedit works with the console's output held and lets it go only
// while it waits for a key; whatever is drawn meanwhile is followed by a
// redraw of the prompt and the line being typed. Ctrl-C drops that line, as
// in a shell. Without libedit (or a terminal that cannot edit) `ready` is
// false and the caller reads plain lines.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/host/Completion.h"
#include "tools/host/Console.h"

namespace vesk::host {

class LineEditor {
public:
    enum class Read {
        line,     // a line was typed (maybe empty)
        dropped,  // Ctrl-C dropped the line
        end,      // Ctrl-D on an empty line, the end of input, or SIGTERM
    };

    // `commands` complete the first word, `parameters` the second word of
    // the commands in `takeParameter`, `values` a value's entries
    // (tools/host/Completion.h).
    LineEditor(Console& console, std::vector<std::string> commands, std::vector<std::string> takeParameter,
               std::vector<std::string> parameters,
               std::function<std::vector<std::string>(const std::string&, const std::string&)> values = nullptr);
    ~LineEditor();
    LineEditor(const LineEditor&) = delete;
    LineEditor& operator=(const LineEditor&) = delete;

    bool ready() const;
    Read read(std::string& line);

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace vesk::host
