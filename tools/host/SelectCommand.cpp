// select: choosing a plug-in in the hub's "plugin" list, by position or by
// the text the list shows.
#include <cctype>

#include "tools/host/CommandText.h"
#include "tools/host/Commands.h"
#include "tools/host/ParameterIds.h"

namespace vesk::host {

namespace {

// Up to nine digits count as a position, which keeps std::stoul in range; a longer run is matched
// as entry text.
bool isPosition(const std::string& text) {
    if (text.empty() || text.size() > 9) return false;
    for (const char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

}  // namespace

bool CommandRunner::listEntries(std::int32_t list, std::vector<std::string>& entries) {
    // The entries of one list are kept: asking for it again is answered from that copy, and
    // another list replaces it. An unknown size returns before anything is stored, so the earlier
    // copy stays usable.
    if (probedList_ != list) {
        std::int32_t count = 0;
        if (!session_.listSize(list, count)) return false;
        probedEntries_ = session_.probeListEntries(list, count);
        probedList_ = list;
    }
    entries = probedEntries_;
    return true;
}

bool CommandRunner::chooseEntry(std::int32_t list, const std::string& wanted) {
    std::vector<std::string> entries;
    if (!listEntries(list, entries)) return false;
    // The exact text first: two entries may differ only in case.
    std::size_t found = entries.size();
    // entries.size() stands for "not found", so each pass ends at its first match and the looser
    // one runs only if the exact one found nothing.
    for (std::size_t k = 0; k < entries.size() && found == entries.size(); ++k)
        if (entries[k] == wanted) found = k;
    for (std::size_t k = 0; k < entries.size() && found == entries.size(); ++k)
        if (sameIgnoringCase(entries[k], wanted)) found = k;
    if (found == entries.size()) return false;
    const std::size_t count = entries.size();
    // Positions spread evenly over 0 to 1: position 3 of 5 entries gives 3 / 4 = 0.75. A single
    // entry would divide by zero, so it gets 0.
    session_.setNormalised(list, count < 2 ? 0.0f : static_cast<float>(found) / static_cast<float>(count - 1));
    return true;
}

// Takes the line from the session after the change, so the note tells what the list shows, not
// what was asked for.
bool CommandRunner::selected(std::int32_t list) {
    const ParameterLine line = session_.line(list);
    console_.note("select: " + line.name + " shows " + quoted(valueText(line, session_.layout())));
    return true;
}

bool CommandRunner::select(const std::string& arguments) {
    std::string wanted;
    std::string error;
    if (!restArgument(arguments, wanted, error)) return fail("select", error);
    // The match ignores case and blanks, so a parameter called "Plug In" is found as well.
    const std::int32_t list = findParameter(session_.names(), "plugin");
    if (list < 0) return fail("select", "this plug-in has no \"plugin\" list");
    const std::string& listName = session_.names()[static_cast<std::size_t>(list)];
    const std::string unknownSize = "the plug-in does not tell how many entries " + listName + " has";
    const auto choose = [this, list](std::size_t position, std::size_t count) {
        session_.setNormalised(list, count < 2 ? 0.0f : static_cast<float>(position) / static_cast<float>(count - 1));
    };

    std::vector<std::string> entries;
    if (wanted.empty()) {
        if (!listEntries(list, entries)) return fail("select", unknownSize);
        std::string text = listName + " entries:";
        // Sized for the highest position, so the numbers line up: 12 entries end at 11 and need
        // two places.
        const std::size_t width = std::to_string(entries.size() - 1).size();
        for (std::size_t k = 0; k < entries.size(); ++k) {
            const std::string position = std::to_string(k);
            text += "\n  " + std::string(width - position.size(), ' ') + position + "  " + entries[k];
        }
        console_.note(text);
        return true;
    }
    // Digits are read as a position even if an entry bears the same text. This way needs only the
    // list's size, so no entries are probed.
    if (isPosition(wanted)) {
        std::int32_t count = 0;
        if (!session_.listSize(list, count)) return fail("select", unknownSize);
        const unsigned long position = std::stoul(wanted);
        if (position >= static_cast<unsigned long>(count))
            return fail("select", "position " + wanted + " is outside " + listName + " (0 to " +
                                      std::to_string(count - 1) + ")");
        choose(position, static_cast<std::size_t>(count));
        return selected(list);
    }
    // The plug-in reads its own entry texts exactly (and refusing changes
    // nothing); other spellings are matched against the entries as shown.
    if (session_.setFromText(list, wanted) || chooseEntry(list, wanted)) return selected(list);
    // Also reached when the list's size is unknown, since chooseEntry returns false for that too.
    return fail("select", "no entry " + quoted(wanted) + " in " + listName + "; \"select\" alone lists them");
}

}  // namespace vesk::host
