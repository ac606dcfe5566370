/*
 * Breaks text into rows for a terminal, first at its own line breaks and then by width, counting
 * bytes as characters; alternatively a text is cut to a single row with a mark at its end.
 */
#include "tools/host/TextFold.h"

namespace vesk::host {

namespace {

void foldLine(const std::string& line, std::size_t width, const std::string& indent, std::vector<std::string>& out) {
    std::string rest = line;
    bool first = true;
    for (;;) {
        const std::string lead = first ? "" : indent;
        // At least one character is taken per row, so the loop ends even when the indent fills the
        // width.
        const std::size_t room = width > lead.size() + 1 ? width - lead.size() : 1;
        if (rest.size() <= room) {
            out.push_back(lead + rest);
            return;
        }
        // Searching from room itself lets a full row end just before a blank: "one two three" at
        // width 7 gives "one two", and the blank is dropped.
        std::size_t cut = rest.rfind(' ', room);
        std::size_t next = cut == std::string::npos ? 0 : cut + 1;
        if (cut == std::string::npos || cut == 0) {
            // The '/' stays at the row's end, so the search starts one earlier to leave it space.
            cut = rest.rfind('/', room - 1);
            cut = cut == std::string::npos || cut == 0 ? room : cut + 1;
            next = cut;
        }
        out.push_back(lead + rest.substr(0, cut));
        rest = rest.substr(next);
        first = false;
    }
}

}  // namespace

std::vector<std::string> foldText(const std::string& text, std::size_t width, const std::string& indent) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        foldLine(text.substr(start, end == std::string::npos ? std::string::npos : end - start), width, indent, lines);
        if (end == std::string::npos) return lines;
        start = end + 1;
    }
}

std::string foldedText(const std::string& text, std::size_t width, const std::string& indent) {
    std::string joined;
    for (const std::string& line : foldText(text, width, indent)) joined += (joined.empty() ? "" : "\n") + line;
    return joined;
}

std::string fitted(const std::string& text, std::size_t width) {
    if (text.size() <= width) return text;
    return width == 0 ? std::string() : text.substr(0, width - 1) + "~";
}

}  // namespace vesk::host
