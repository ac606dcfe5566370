/*
 * Runs one command line at a time: the first word picks a member function, which gets the trimmed
 * rest and answers whether it succeeded. Failures go through fail, which reports them with the
 * script location and returns false, so a command can leave with a single return. resolve turns a
 * typed ID into a parameter index for the commands that need one, as show does. After a command
 * has run, the watcher is refreshed unless the session is quitting; quitting itself only sets a
 * flag that the caller has to check through quitRequested.
 */
#include "tools/host/Commands.h"

#include <chrono>

#include "tools/host/CommandText.h"
#include "tools/host/HelpPages.h"
#include "tools/host/Interrupt.h"
#include "tools/host/NearestNames.h"
#include "tools/host/ParameterIds.h"
#include "tools/host/TextFold.h"

namespace vesk::host {

// This text is more than display: run hands it to commandHint when a name is unknown. The defaults
// it quotes are plain literals, so the 30 s of a wait (WaitTarget::seconds) and the 1e-05 of
// compare (kTolerance) must be changed in both places.
std::string CommandRunner::helpText() {
    return "commands:\n"
           "  show [ID]               the screen folded to fit 80x24, or one parameter\n"
           "  show all                every parameter on its own line\n"
           "  press ID                press a button: write 1.0 (normalised) to it\n"
           "  set ID VALUE            set a value as the plug-in shows it: a list entry\n"
           "                          (set pluginlist open: any case, or its start; show ID\n"
           "                          lists them) or a number, its unit optional\n"
           "                          (set cutoff 440, set gain -6 dB)\n"
           "  set ID =N               set the normalised value, N from 0 to 1\n"
           "  select [N|NAME]         choose an entry of the \"plugin\" list by position\n"
           "                          (0 is the first) or by its text, any case, or its\n"
           "                          start (select kiln); alone: list them\n"
           "  wait ID TEXT [SECONDS]  wait until the parameter shows TEXT as show prints it\n"
           "                          (or its bare number); 30 s unless given; fails naming\n"
           "                          the text awaited and the text seen\n"
           "  wait ID ~TEXT [SECONDS] wait until the parameter's text contains TEXT\n"
           "  wait ID \"A\" !\"B\" [S]    end on any of several quoted texts and say which;\n"
           "                          one marked ! ends the wait as a failure (!~\"failed\"\n"
           "                          too). \"Info\" is also read with \"Info 2\" as one text\n"
           "  save FILE               write the plug-in's state chunk to FILE; FILE.fxp:\n"
           "                          the current program, FILE.fxb: the bank (by chunk\n"
           "                          when the plug-in keeps one, else by parameter values)\n"
           "  load FILE               give the state in FILE (a chunk, .fxp or .fxb) back\n"
           "  program [N|NAME]        switch programs by position or name; alone: list them\n"
           "  note KEY [VEL] [SECS]   play a note (60 or C4); velocity 100, 0.5 s by default\n"
           "  noteon KEY [VEL]        start a note; noteoff KEY ends it (MIDI channel 1)\n"
           "  cc NUMBER VALUE         send a controller change (each 0 to 127)\n"
           "  play FILE.mid           play a standard MIDI file in time\n"
           "  render IN OUT [tail S] [block N] [rate HZ]\n"
           "                          render IN (.wav, .flac through an effect; .mid\n"
           "                          through an instrument) into OUT (.wav, .flac) as\n"
           "                          fast as the machine goes, then report levels, NaN,\n"
           "                          infinities, denormals and CPU time per block\n"
           "  compare ARCH LIB IN [tolerance X] [tail S] [block N] [rate HZ]\n"
           "                          the same render through LIB, the plug-in built for\n"
           "                          ARCH (arm64 or armhf under qemu), compared sample by\n"
           "                          sample (within 1e-05 unless given)\n"
           "  sleep SECONDS           let the plug-in run for a while\n"
           "  help [N|COMMAND|all]    this list a page at a time, one command, or all of it\n"
           "  quit                    close the plug-in and exit (Ctrl-D too)\n"
           "ID is a parameter's index or its name in lower case without blanks, any case\n"
           "(\"Update All\" is updateall, \"Info 2\" is info2); \"State XXXX\" is also stXXXX.\n"
           "A text may be put in double quotes (\\\" and \\\\ inside); quote a wait text\n"
           "that ends in a number: wait info \"Plugin 1 of 2\" 60\n"
           "In a script, a -c list or piped input a failed command ends the run, naming\n"
           "its line; the exit status is then 1. At the prompt a failure is shown and\n"
           "the session goes on; Tab completes names and list entries, Up and Down\n"
           "recall lines, Ctrl-C drops the line or ends a running wait or sleep.\n";
}

bool CommandRunner::run(const std::string& line) {
    std::string name;
    std::string arguments;
    std::string error;
    // The console gets the line before it is parsed, so a line with bad quoting reaches it as
    // well.
    console_.command(line);
    if (!takeWord(line, name, arguments, error)) return fail("command", error);
    // An empty command counts as success and skips the watcher.
    if (name.empty()) return true;

    bool ok = false;
    // Names are compared exactly, so "Show" is an unknown command, although parameter IDs may be
    // typed in any case.
    if (name == "show") {
        ok = show(arguments);
    } else if (name == "press") {
        ok = press(arguments);
    } else if (name == "set") {
        ok = set(arguments);
    } else if (name == "select") {
        ok = select(arguments);
    } else if (name == "wait") {
        ok = wait(arguments);
    } else if (name == "save") {
        ok = save(arguments);
    } else if (name == "load") {
        ok = load(arguments);
    } else if (name == "program") {
        ok = program(arguments);
    } else if (name == "note") {
        ok = note(arguments);
    } else if (name == "noteon") {
        ok = noteOn(arguments);
    } else if (name == "noteoff") {
        ok = noteOff(arguments);
    } else if (name == "cc") {
        ok = controller(arguments);
    } else if (name == "play") {
        ok = play(arguments);
    } else if (name == "render") {
        ok = render(arguments);
    } else if (name == "compare") {
        ok = compare(arguments);
    } else if (name == "sleep") {
        ok = sleep(arguments);
    } else if (name == "help") {
        ok = help(arguments);
    } else if (name == "quit" || name == "exit") {
        ok = noArguments(name, arguments);
        // "quit now" fails in noArguments and leaves the flag false, so a mistyped quit does not
        // end the session.
        quitRequested_ = ok;
    } else {
        // Returns at once: no command ran, so there is nothing to refresh.
        return fail(name, "unknown command; " + commandHint(helpText(), name));
    }
    // What the command changed without the plug-in telling the host.
    if (!quitRequested_) watcher_.refresh();
    // Failed commands get here too, so the refresh above also covers one that changed something
    // before it failed.
    return ok;
}

bool CommandRunner::fail(const std::string& command, const std::string& message) {
    // With the location "demo:3" a broken sleep reads "demo:3: sleep: interrupted"; without a
    // location the line starts at the command's name.
    console_.error((location_.empty() ? "" : location_ + ": ") + command + ": " + message);
    return false;
}

// Expects arguments already trimmed, as takeWord leaves them; a lone blank would otherwise count
// as an argument.
bool CommandRunner::noArguments(const std::string& command, const std::string& arguments) {
    if (arguments.empty()) return true;
    return fail(command, "takes no arguments, got " + quoted(arguments));
}

// On false the failure has already been reported, so the caller just returns false. `index` may
// then hold the negative result of findParameter and must not be used.
bool CommandRunner::resolve(const std::string& command, const std::string& id, std::int32_t& index) {
    if (id.empty()) return fail(command, "no parameter given; " + parameterIdHint(session_.names()));
    index = findParameter(session_.names(), id);
    if (index >= 0) return true;
    // The typed ID goes into the hint here, unlike above, where there was none to compare with.
    return fail(command, "no parameter " + quoted(id) + "; " + parameterIdHint(session_.names(), id));
}

bool CommandRunner::show(const std::string& arguments) {
    std::string id;
    std::string rest;
    std::string error;
    if (!takeWord(arguments, id, rest, error)) return fail("show", error);
    // "show cutoff gain" is refused, and so is an unquoted name with a blank in it; the message
    // quotes all the arguments, not only the surplus.
    if (!rest.empty()) return fail("show", "one parameter at a time, got " + quoted(arguments));
    // "all" is taken before the parameters are looked up, so a parameter of that name cannot be
    // shown by it, quoted or not.
    if (id.empty() || id == "all") {
        console_.showScreen(session_.snapshot(), id == "all");
        return true;
    }
    std::int32_t index = -1;
    if (!resolve("show", id, index)) return false;
    const ParameterLine line = session_.line(index);
    const std::string value = valueText(line, session_.layout());
    // An empty value prints as "Name:" without a trailing blank.
    console_.note(value.empty() ? line.name + ":" : line.name + ": " + value);
    std::vector<std::string> entries;
    // A long range of numbers reads better as its ends.
    constexpr std::size_t kValuesListed = 32;
    // Entries are an extra: when the parameter is no list, or may not be probed, show still
    // succeeds with the line above.
    if (knownEntries(index, entries) && !entries.empty()) {
        std::string text = "  values:";
        // 32 entries are still listed one by one; 33 or more shrink to a count and both ends, as
        // in: values: 128, from "1" to "128". front and back need the check for an empty list
        // above.
        if (entries.size() > kValuesListed) {
            text += " " + std::to_string(entries.size()) + ", from " + quoted(entries.front()) + " to " +
                    quoted(entries.back());
        } else {
            for (std::size_t k = 0; k < entries.size(); ++k) text += (k == 0 ? " " : ", ") + quoted(entries[k]);
        }
        console_.note(foldedText(text, kTerminalWidth, "    "));
    }
    return true;
}

bool CommandRunner::sleep(const std::string& arguments) {
    double seconds = 0.0;
    // The whole argument must be one number: "1 2" is refused because strtod stops at the blank.
    if (!parseSeconds(arguments, seconds))
        return fail("sleep", "wants a number of seconds from 0 to 86400, not " + quoted(arguments));
    // Adding 0.5 before the cast rounds to the nearest millisecond, as the value is never
    // negative: 0.0126 s is 12.6, then 13.1, then 13 ms. Anything below half a millisecond becomes
    // 0. The longest sleep, 86400 s, is 86400000 ms and fits easily.
    const auto duration = std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000.0 + 0.5));
    // An interrupted sleep is a failure, so it ends a script instead of letting the next command
    // run early.
    if (!sleepUnlessInterrupted(duration)) return fail("sleep", "interrupted");
    return true;
}

}  // namespace vesk::host
