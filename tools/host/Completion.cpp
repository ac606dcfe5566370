/*
 * Works out Tab completions by cutting the text before the cursor into words and choosing a
 * candidate list by how many words are finished. completeLine picks the list and completionsOf
 * filters it, so every list passes through the same prefix test. The caller gets back the
 * candidates together with the number of typed characters they replace. Nothing is kept between
 * calls.
 */
#include "tools/host/Completion.h"

#include <algorithm>

#include "tools/host/CommandText.h"

namespace vesk::host {

std::vector<std::string> completionsOf(const std::string& word, const std::vector<std::string>& candidates) {
    std::vector<std::string> found;
    for (const std::string& candidate : candidates)
        if (candidate.size() >= word.size() && sameIgnoringCase(candidate.substr(0, word.size()), word))
            found.push_back(candidate);
    return found;
}

// The comparison is exact, unlike the prefix test above: "Attack" and "Attic" share "Att", but
// "Attack" and "attic" share nothing.
std::string sharedStart(const std::vector<std::string>& texts) {
    if (texts.empty()) return "";
    std::string start = texts[0];
    for (const std::string& text : texts) {
        std::size_t n = 0;
        while (n < start.size() && n < text.size() && start[n] == text[n]) ++n;
        // The start can only shrink here, because n stops at its present length.
        start.resize(n);
    }
    return start;
}

Completion completeLine(const std::string& before, const CompletionSources& sources) {
    Completion completion;
    // The words before the cursor: the command, then maybe a parameter, then the value.
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    std::size_t at = 0;
    while (at < before.size() && isBlank(before[at])) ++at;
    std::size_t end = at;
    while (end < before.size() && !isBlank(before[end])) ++end;
    const std::string command = before.substr(at, end - at);
    // No blank after the command yet, so it is still being typed. An empty or blank line lands
    // here too, with an empty word and replaced at 0.
    if (end == before.size()) {
        completion.replaced = command.size();
        completion.candidates = completionsOf(command, sources.commands);
        return completion;
    }
    std::size_t next = end;
    while (next < before.size() && isBlank(before[next])) ++next;
    // The value is the whole rest of the line, inner and trailing blanks included: "select Kiln K"
    // gives "Kiln K" and replaces 6 characters.
    if (command == "select") {
        const std::string value = before.substr(next);
        completion.replaced = value.size();
        if (sources.values) completion.candidates = completionsOf(value, sources.values(command, ""));
        completion.value = true;
        return completion;
    }
    // The command must be written exactly as listed, even though its own completion ignored case.
    if (std::find(sources.parameterCommands.begin(), sources.parameterCommands.end(), command) ==
        sources.parameterCommands.end())
        return completion;
    std::size_t idEnd = next;
    while (idEnd < before.size() && !isBlank(before[idEnd])) ++idEnd;
    const std::string id = before.substr(next, idEnd - next);
    if (idEnd == before.size()) {
        completion.replaced = id.size();
        completion.candidates = completionsOf(id, sources.parameters);
        return completion;
    }
    // Past a finished parameter word, `set` alone has something left to complete; the other
    // parameter commands return an empty completion.
    if (command != "set" || !sources.values) return completion;
    std::size_t valueStart = idEnd;
    while (valueStart < before.size() && isBlank(before[valueStart])) ++valueStart;
    const std::string value = before.substr(valueStart);
    completion.replaced = value.size();
    completion.candidates = completionsOf(value, sources.values(command, id));
    completion.value = true;
    return completion;
}

}  // namespace vesk::host
