// help: the commands a page at a time, so that each page stays in view at
// 80x24; one command's lines, or everything at once.
#include <cctype>

#include "tools/host/CommandText.h"
#include "tools/host/Commands.h"
#include "tools/host/HelpPages.h"

namespace vesk::host {

// The argument is tried in order as "all", as a page number and as a command name; with no
// argument page 1 is shown.
bool CommandRunner::help(const std::string& arguments) {
    std::string wanted;
    std::string error;
    if (!restArgument(arguments, wanted, error)) return fail("help", error);
    std::string text = helpText();
    // The final newline is dropped because the footer, or the console in log mode, adds its own.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (wanted == "all") {
        console_.note(text);
        return true;
    }
    const std::vector<std::string> pages = helpPages(text);
    std::size_t page = 1;
    if (!wanted.empty()) {
        // Three digits at most keep std::stoul within range. A longer number such as "1234" is
        // looked up as a command name.
        bool digits = wanted.size() <= 3;
        for (const char c : wanted) digits = digits && std::isdigit(static_cast<unsigned char>(c)) != 0;
        if (!digits) {
            const std::string lines = helpFor(text, wanted);
            if (lines.empty()) return fail("help", "no command " + quoted(wanted) + "; " + commandHint(text, wanted));
            console_.note(lines);
            return true;
        }
        // Leading zeros are accepted: "007" is page 7, and "0" is refused by the range test below.
        page = std::stoul(wanted);
        if (page < 1 || page > pages.size())
            return fail("help", "the help has pages 1 to " + std::to_string(pages.size()) + ", not " + wanted);
    }
    // Page 1 of 3 reads "(page 1 of 3; "help 2" next; ...". The last page leaves the "next" part
    // out.
    std::string footer = "(page " + std::to_string(page) + " of " + std::to_string(pages.size());
    if (page < pages.size()) footer += "; \"help " + std::to_string(page + 1) + "\" next";
    footer += "; \"help all\" all of it, \"help show\" one command)";
    console_.note(pages[page - 1] + "\n" + footer);
    return true;
}

}  // namespace vesk::host
