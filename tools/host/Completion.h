#pragma once
// What Tab completes at the prompt: the command, the parameter of the
// commands that take one, and the value of `set ID` and of `select` from
// the list's entries (a value may hold blanks: "Kiln Keys"). Pure logic:
// the entries are asked for only when a value is completed.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace vesk::host {

struct CompletionSources {
    std::vector<std::string> commands;
    std::vector<std::string> parameterCommands;  // whose next word is a parameter
    std::vector<std::string> parameters;
    // The entries the value of `command` (for set: of parameter `id`) may be.
    std::function<std::vector<std::string>(const std::string& command, const std::string& id)> values;
};

struct Completion {
    std::size_t replaced = 0;  // the characters before the cursor that a candidate replaces
    std::vector<std::string> candidates;
    bool value = false;  // a value ends the line: no blank after a single candidate
};

// The completions of the line typed up to the cursor; none when nothing completes there.
Completion completeLine(const std::string& before, const CompletionSources& sources);

// The completions of the word being typed: the candidates starting with it
// (in any case), in order.
std::vector<std::string> completionsOf(const std::string& word, const std::vector<std::string>& candidates);
// The longest start the texts share.
std::string sharedStart(const std::vector<std::string>& texts);

}  // namespace vesk::host
