/*
 * Reads the help text as entries, judged by indentation, and builds pages, single-command help and
 * the list of names from them. Each public function starts from entriesOf, directly or through
 * another, so a change to its splitting rule moves page breaks and command lookup together. The
 * text is split again on each call and nothing is cached.
 */
#include "tools/host/HelpPages.h"

#include <algorithm>

#include "tools/host/NearestNames.h"

namespace vesk::host {

namespace {

// "commands:", "  show [ID]" and "     more" make two entries: the heading alone, then the command
// with its further line. An empty line is an entry of its own and ends a paragraph.
std::vector<std::string> entriesOf(const std::string& text) {
    std::vector<std::string> entries;
    std::size_t start = 0;
    bool paragraph = false;  // the line before was an unindented one, not a heading
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        const bool unindented = !line.empty() && line[0] != ' ';
        // Indented lines go on with a command's entry; unindented ones with a paragraph.
        const bool goesOn = !entries.empty() && (line.compare(0, 3, "   ") == 0 || (unindented && paragraph));
        // back() is reached just for an unindented line, which is known not to be empty.
        paragraph = unindented && line.back() != ':';
        if (goesOn)
            entries.back() += "\n" + line;
        else
            entries.push_back(line);
        // Steps over the newline; a newline at the very end therefore adds no empty entry.
        start = end + 1;
    }
    return entries;
}

std::size_t lineCount(const std::string& entry) {
    return 1 + static_cast<std::size_t>(std::count(entry.begin(), entry.end(), '\n'));
}

// The command an entry describes: its first word, when it is indented as a
// command's line is ("  show [ID]").
std::string commandOf(const std::string& entry) {
    // Exactly two blanks mark a command. Headings and paragraphs give "", which the callers pass
    // over.
    if (entry.compare(0, 2, "  ") != 0 || entry.size() < 3 || entry[2] == ' ') return "";
    // The newline counts as an end too, for a command without arguments whose entry goes on in the
    // next line.
    const std::size_t end = entry.find_first_of(" \n", 2);
    return entry.substr(2, end == std::string::npos ? std::string::npos : end - 2);
}

}  // namespace

std::vector<std::string> helpPages(const std::string& text, std::size_t lines) {
    std::vector<std::string> pages;
    std::string page;
    std::size_t used = 0;
    for (const std::string& entry : entriesOf(text)) {
        const std::size_t n = lineCount(entry);
        // With 15 of 18 lines used, an entry of 3 still fits and one of 4 opens a new page. The
        // test for an empty page keeps an oversized entry from pushing a blank page before it.
        if (!page.empty() && used + n > lines) {
            pages.push_back(page);
            page.clear();
            used = 0;
        }
        page += (page.empty() ? "" : "\n") + entry;
        used += n;
    }
    if (!page.empty()) pages.push_back(page);
    return pages;
}

// A command may have several entries; they are joined in the order of the text. The name must
// match in case.
std::string helpFor(const std::string& text, const std::string& command) {
    std::string found;
    for (const std::string& entry : entriesOf(text))
        if (!command.empty() && commandOf(entry) == command) found += (found.empty() ? "" : "\n") + entry;
    return found;
}

std::vector<std::string> helpCommandNames(const std::string& text) {
    std::vector<std::string> names;
    for (const std::string& entry : entriesOf(text)) {
        const std::string name = commandOf(entry);
        // A command with several entries is listed once, at its first place.
        if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    return names;
}

std::string commandHint(const std::string& text, const std::string& typed) {
    const std::vector<std::string> near = nearestNames(typed, helpCommandNames(text));
    // Without a near name the message is just the pointer to the list.
    return (near.empty() ? "" : "did you mean " + alternatives(near, false) + "? ") + "\"help\" lists the commands";
}

}  // namespace vesk::host
