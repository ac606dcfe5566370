// select: choosing a plug-in in the hub's "plugin" list, by position or by
// the text the list shows; and how set and select find the entry a typed
// text means, in any case or by its start, from the entries a list shows.
#include <algorithm>
#include <cctype>

#include "tools/host/CommandText.h"
#include "tools/host/Commands.h"
#include "tools/host/EntryMatch.h"
#include "tools/host/NearestNames.h"
#include "tools/host/NumberSearch.h"
#include "tools/host/ParameterIds.h"
#include "tools/host/TextFold.h"

namespace vesk::host {

namespace {

// Nine digits at most keep the later std::stoul within range. A sign, blank or point makes the
// text an entry name instead, while "007" counts as position 7.
bool isPosition(const std::string& text) {
    if (text.empty() || text.size() > 9) return false;
    for (const char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

}  // namespace

// Answers from entries_ when the list has been probed before; otherwise asks for the size, probes,
// and keeps the result for later calls. On false, entries is left as it came in.
bool CommandRunner::knownEntries(std::int32_t list, std::vector<std::string>& entries) {
    const auto known = entries_.find(list);
    if (known != entries_.end()) {
        entries = known->second;
        return true;
    }
    // In the hub only the "plugin" list is probed; another list that is not yet in entries_ counts
    // as unknown.
    if (session_.isHub() && list != findParameter(session_.names(), "plugin")) return false;
    std::int32_t count = 0;
    if (!session_.listSize(list, count)) return false;
    entries = session_.probeListEntries(list, count);
    entries_[list] = entries;
    return true;
}

// The line editor calls this for completions. Only select and set have entries to offer, and
// select ignores id; an unknown parameter or list gives an empty vector, not an error.
std::vector<std::string> CommandRunner::valueEntries(const std::string& command, const std::string& id) {
    const std::int32_t index = command == "select" ? findParameter(session_.names(), "plugin")
                               : command == "set"  ? findParameter(session_.names(), id)
                                                   : -1;
    std::vector<std::string> entries;
    if (index < 0 || !knownEntries(index, entries)) entries.clear();
    return entries;
}

// Matches wanted against the shown entries and sets the list by the position found. A false with
// nothing put in refusal means the entries could not be learned; otherwise refusal starts with ":
// " and continues a sentence the caller begins.
bool CommandRunner::chooseEntry(std::int32_t list, const std::string& wanted, std::string& refusal) {
    std::vector<std::string> entries;
    if (!knownEntries(list, entries)) return false;
    EntryMatch match = matchEntry(entries, wanted);
    // A number means the entry showing that number ("3" for "3.000000"), never one it starts ("30.000000").
    double number = 0.0;
    int decimals = 0;
    if (match.kind != EntryMatch::Kind::found && readShownNumber(wanted, number, decimals) &&
        trimmed(wanted).find(' ') == std::string::npos) {
        // Dropping the earlier result matters when the number equals no entry: with "3" against
        // only "30.000000" and "35.000000" the loop leaves none, and the text is refused as
        // unknown instead of ambiguous.
        match = EntryMatch{};
        for (std::size_t k = 0; k < entries.size() && match.kind == EntryMatch::Kind::none; ++k) {
            double shown = 0.0;
            if (readShownNumber(entries[k], shown, decimals) && shown == number) {
                match.kind = EntryMatch::Kind::found;
                match.index = k;
            }
        }
    }
    if (match.kind == EntryMatch::Kind::several) {
        // select recognises this refusal by its opening words, so they must change in both places
        // together.
        refusal = ": it could be " + alternatives(match.several, true) + "; give more of it";
        return false;
    }
    if (match.kind == EntryMatch::Kind::none) {
        const std::vector<std::string> near = nearestNames(wanted, entries);
        refusal = ": " + (near.empty() ? std::string() : "did you mean " + alternatives(near, true) + "? ") +
                  "it takes " + alternatives(entries, true, 12);
        return false;
    }
    const std::size_t count = entries.size();
    // Entries are spread evenly over 0 to 1: index 2 of 5 gives 2 / 4 = 0.5. A single entry would
    // divide by zero, hence the fixed 0.
    session_.setNormalised(list, count < 2 ? 0.0f : static_cast<float>(match.index) / static_cast<float>(count - 1));
    return true;
}

// Offers the plug-in other spellings of value until it takes one. The value itself is not sent, so
// the caller tries it first, as select does. With mustShow a spelling counts only if the display
// then reads exactly the same; otherwise the previous value is put back.
bool CommandRunner::setInAnyCase(std::int32_t index, const std::string& value, bool mustShow) {
    std::string lower = value;
    std::string upper = value;
    std::string words = value;
    for (std::size_t k = 0; k < value.size(); ++k) {
        const auto c = static_cast<unsigned char>(value[k]);
        lower[k] = static_cast<char>(std::tolower(c));
        upper[k] = static_cast<char>(std::toupper(c));
        // A letter after anything but a letter or digit starts a word: "lo-fi VERB" becomes "Lo-Fi
        // Verb" in words, but "Lo-fi verb" in first.
        const bool starts = k == 0 || !std::isalnum(static_cast<unsigned char>(value[k - 1]));
        words[k] = static_cast<char>(starts ? std::toupper(c) : std::tolower(c));
    }
    std::string first = lower;
    if (!first.empty()) first[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(first[0])));
    std::vector<std::string> tried{value};
    for (const std::string& variant : {words, first, upper, lower}) {
        if (std::find(tried.begin(), tried.end(), variant) != tried.end()) continue;
        tried.push_back(variant);
        const float original = session_.normalised(index);
        if (!session_.setFromText(index, variant)) continue;
        // A plug-in that reads any text as a number took it: not an entry.
        if (!mustShow || session_.display(index) == variant) return true;
        session_.setNormalised(index, original);
    }
    return false;
}

bool CommandRunner::selected(std::int32_t list) {
    const ParameterLine line = session_.line(list);
    console_.note("select: " + line.name + " shows " + quoted(valueText(line, session_.layout())));
    return true;
}

bool CommandRunner::select(const std::string& arguments) {
    std::string wanted;
    std::string error;
    if (!restArgument(arguments, wanted, error)) return fail("select", error);
    const std::int32_t list = findParameter(session_.names(), "plugin");
    if (list < 0) return fail("select", "this plug-in has no \"plugin\" list");
    const std::string& listName = session_.names()[static_cast<std::size_t>(list)];
    const std::string unknownSize = "the plug-in does not tell how many entries " + listName + " has";
    const auto choose = [this, list](std::size_t position, std::size_t count) {
        session_.setNormalised(list, count < 2 ? 0.0f : static_cast<float>(position) / static_cast<float>(count - 1));
    };

    std::vector<std::string> entries;
    if (wanted.empty()) {
        if (!knownEntries(list, entries)) return fail("select", unknownSize);
        // In columns read down, as many as 80 columns hold, so that a long
        // list stays in view.
        const std::size_t width = std::to_string(entries.size() - 1).size();
        std::vector<std::string> cells;
        std::size_t cellWidth = 0;
        for (std::size_t k = 0; k < entries.size(); ++k) {
            const std::string position = std::to_string(k);
            cells.push_back("  " + std::string(width - position.size(), ' ') + position + "  " + entries[k]);
            cellWidth = std::max(cellWidth, cells.back().size());
        }
        // The last column needs no gap after it, so the two blanks are added to the terminal's
        // width as well: cells of 25 give 82 / 27 = 3 columns, 79 characters wide. A cell wider
        // than the terminal still gets one column.
        const std::size_t columns =
            std::max<std::size_t>(1, std::min<std::size_t>(4, (kTerminalWidth + 2) / (cellWidth + 2)));
        // Rounded up: 10 cells in 3 columns make 4 rows, and the first row then holds entries 0, 4
        // and 8.
        const std::size_t rows = (cells.size() + columns - 1) / columns;
        std::string text = listName + " entries:";
        for (std::size_t row = 0; row < rows; ++row) {
            std::string line;
            for (std::size_t column = 0; column < columns && row + column * rows < cells.size(); ++column) {
                const std::string& cell = cells[row + column * rows];
                line += cell +
                        (row + (column + 1) * rows < cells.size() ? std::string(cellWidth + 2 - cell.size(), ' ') : "");
            }
            text += "\n" + line;
        }
        console_.note(text);
        return true;
    }
    // Digits alone are taken as a position and never fall through to the text matching, so an
    // entry shown as "12" is not found by typing that text.
    if (isPosition(wanted)) {
        std::int32_t count = 0;
        if (!session_.listSize(list, count)) return fail("select", unknownSize);
        const unsigned long position = std::stoul(wanted);
        if (position >= static_cast<unsigned long>(count))
            return fail("select",
                        "position " + wanted + " is outside " + listName + " (0 to " + std::to_string(count - 1) + ")");
        choose(position, static_cast<std::size_t>(count));
        return selected(list);
    }
    // The plug-in reads its own entry texts exactly (and refusing changes
    // nothing); other spellings are matched against the entries as shown.
    std::string refusal;
    // The plug-in's own reading comes first, and matching on the entries last, since that may need
    // a probe of the whole list. Only chooseEntry fills refusal.
    if (session_.setFromText(list, wanted) || setInAnyCase(list, wanted, false) || chooseEntry(list, wanted, refusal))
        return selected(list);
    const std::string several = ": it could be";
    // Only the ambiguous refusal is passed on, with its opening replaced. Any other, or an empty
    // one, leads to the message below, which suggests near names instead of listing the entries.
    if (refusal.rfind(several, 0) == 0)
        return fail("select",
                    listName + " has several entries for " + quoted(wanted) + ":" + refusal.substr(several.size()));
    std::vector<std::string> near;
    if (knownEntries(list, entries)) near = nearestNames(wanted, entries);
    return fail("select", "no entry " + quoted(wanted) + " in " + listName +
                              (near.empty() ? "; " : "; did you mean " + alternatives(near, true) + "? ") +
                              "\"select\" alone lists them");
}

}  // namespace vesk::host
