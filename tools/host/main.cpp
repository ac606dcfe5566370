// vesk-host: loads one VST 2 plug-in, runs its audio at real-time pace and
// shows its parameter screen while commands press, set, select and wait.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/host/CommandInput.h"
#include "tools/host/CommandText.h"
#include "tools/host/Commands.h"
#include "tools/host/Console.h"
#include "tools/host/HostSession.h"
#include "tools/host/HubFolders.h"
#include "tools/host/Interrupt.h"
#include "tools/host/LibraryArch.h"
#include "tools/host/LineEditor.h"
#include "tools/host/Options.h"
#include "tools/host/ParameterIds.h"
#include "tools/host/PluginPath.h"
#include "tools/host/RenderPeer.h"
#include "tools/host/ScratchDrive.h"
#include "tools/host/ScreenWatcher.h"
#include "tools/host/TextFold.h"

#if defined(__SANITIZE_ADDRESS__)
// libsmf 1.3 does not free the record it made for a file it then refuses
// (smf_load answers null): some 80 bytes for each MIDI file refused.
extern "C" const char* __lsan_default_suppressions() { return "leak:smf_new\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

namespace {

using namespace vesk::host;

constexpr int kExitOk = 0;
constexpr int kExitCommandFailed = 1;
constexpr int kExitUsage = 2;

int usageError(const std::string& message) {
    std::fprintf(stderr, "vesk-host: %s\n%s", message.c_str(), usageText().c_str());
    return kExitUsage;
}

// Inline lists and scripts are all read before the plug-in is loaded, so a
// missing script is a usage error.
// A command carries its place for its failures: "FILE:LINE" in a script, the
// command itself after "-c" in a list, where counting is left to the reader.
bool collectCommands(const Options& options, std::vector<std::string>& commands, std::vector<std::string>& places,
                     std::string& error) {
    for (const CommandSource& source : options.sources) {
        std::vector<std::string> some;
        std::vector<std::size_t> lines;
        if (source.isScript ? !readScript(source.text, some, lines, error) : !splitCommands(source.text, some, error)) {
            if (!source.isScript) error = "-c: " + error;
            return false;
        }
        for (std::size_t i = 0; i < some.size(); ++i)
            places.push_back(source.isScript ? source.text + ":" + std::to_string(lines[i]) : "-c " + quoted(some[i]));
        commands.insert(commands.end(), some.begin(), some.end());
    }
    return true;
}

// The commands named in completions, and those whose next word is a parameter.
const std::vector<std::string> kCommandNames = {"show", "press",   "set",     "select", "wait",    "save",
                                                "load", "program", "note",    "noteon", "noteoff", "cc",
                                                "play", "render",  "compare", "sleep",  "help",    "quit"};
const std::vector<std::string> kParameterCommands = {"show", "press", "set", "wait"};

std::vector<std::string> parameterIds(const std::vector<std::string>& names) {
    std::vector<std::string> ids;
    for (const std::string& name : names) {
        const std::string id = compactName(name);
        if (!id.empty() && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    }
    return ids;
}

// Runs the commands; answers false when one failed. A script, a command list
// and piped input stop at the first failure (naming its line) unless told to
// keep going. At a terminal's prompt a failure is shown and the session goes
// on: its status is that of its end (quit or Ctrl-D: success).
bool runCommands(CommandRunner& runner, Console& console, HostSession& session, const Options& options,
                 const std::vector<std::string>& listed, const std::vector<std::string>& places, bool interactive) {
    bool allOk = true;
    const bool stopOnFailure = !interactive && !options.keepGoing;
    const auto runOne = [&](const std::string& command) {
        const bool ok = runner.run(command);
        allOk = allOk && (ok || interactive);
        return ok || !stopOnFailure;
    };
    if (!options.sources.empty()) {
        for (std::size_t i = 0; i < listed.size(); ++i) {
            runner.setLocation(places[i]);
            if (interrupted() || !runOne(listed[i]) || runner.quitRequested()) break;
        }
        return allOk;
    }
    std::string line;
    if (interactive) {
        LineEditor editor(
            console, kCommandNames, kParameterCommands, parameterIds(session.names()),
            [&runner](const std::string& command, const std::string& id) { return runner.valueEntries(command, id); });
        if (editor.ready()) {
            while (!runner.quitRequested()) {
                console.prompt();
                const LineEditor::Read read = editor.read(line);
                if (read == LineEditor::Read::end) break;
                if (read == LineEditor::Read::dropped) continue;
                const std::string command = trimmed(line);
                if (!command.empty() && command[0] != '#') runOne(command);
                // Ctrl-C ended the command (a wait, a sleep), not the session.
                if (interrupted() && !clearInterrupt()) break;
            }
            return allOk;
        }
    }
    LineReader reader;
    std::size_t number = 0;
    console.prompt();
    for (;;) {
        if (runner.quitRequested()) break;
        if (!reader.next(line)) {
            // Ctrl-C at a plain prompt drops the line (the terminal already
            // did); the next prompt starts a line of its own.
            if (interactive && interrupted() && clearInterrupt()) {
                if (console.mode() == Console::Mode::Log) console.note("");
                console.prompt();
                continue;
            }
            break;
        }
        ++number;
        const std::string command = trimmed(line);
        if (!interactive) runner.setLocation("stdin:" + std::to_string(number));
        if (!command.empty() && command[0] != '#' && !runOne(command)) break;
        if (interrupted() && !clearInterrupt()) break;
        console.prompt();
    }
    return allOk;
}

}  // namespace

int main(int argc, char** argv) {
    installInterruptHandlers();
    Options options;
    std::string error;
    if (!parseOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) return usageError(error);
    if (!options.arch.empty()) {
        error = runArchBuild(options.arch, options.passOn);
        std::fprintf(stderr, "vesk-host: %s\n", error.c_str());
        return kExitUsage;
    }
    if (options.version) {
        std::printf("vesk-host %s (%s)\n", VESK_TOOL_VERSION, hostArch().c_str());
        return kExitOk;
    }
    if (options.help) {
        std::printf("%s\n%s", usageText().c_str(), CommandRunner::helpText().c_str());
        return kExitOk;
    }
    std::vector<std::string> commands;
    std::vector<std::string> places;
    if (!collectCommands(options, commands, places, error)) return usageError(error);

    // A bundle folder names the library inside it.
    if (!pluginLibrary(options.pluginPath, options.pluginPath, error)) {
        std::fprintf(stderr, "vesk-host: cannot load %s\n", error.c_str());
        return kExitUsage;
    }
    std::string scratchDrive;
    ScratchDriveRemoval removal(scratchDrive);
    if (options.keepScratchDrive) removal.keep();
    if (options.scratchDrive) {
        std::string copied;
        if (!layScratchDrive(options.pluginPath, scratchDrive, copied, error)) {
            std::fprintf(stderr, "vesk-host: --scratch-drive: %s\n", error.c_str());
            return kExitUsage;
        }
        // The hub finds its folder from where it was loaded, as on the drive.
        unsetenv("MPC_PLUGIN_FOLDER");
        options.pluginPath = copied;
    }

    HostSession session;
    if (!session.open(options.pluginPath, options.audio, error)) {
        // For another processor's library the loader's own words mislead
        // ("No such file or directory"): only what it is and how to run it.
        const std::string advice = archAdvice(options.pluginPath);
        const std::string message = "cannot load " + options.pluginPath + ": " + (advice.empty() ? error : advice);
        std::fprintf(stderr, "%s\n", foldedText("vesk-host: " + message).c_str());
        return kExitUsage;
    }

    if (options.renderPeer) {
        const bool served = servePeerRender(session, error);
        if (!served) std::fprintf(stderr, "vesk-host: %s\n", error.c_str());
        session.close();
        return served ? kExitOk : kExitCommandFailed;
    }

    const bool interactive = options.sources.empty() && isatty(STDIN_FILENO) != 0;
    Console::Settings settings;
    settings.mode = options.forceLog || isatty(STDOUT_FILENO) == 0 ? Console::Mode::Log : Console::Mode::Screen;
    settings.prompt = interactive;
    settings.echoCommands = !(interactive && isatty(STDOUT_FILENO) != 0);
    Console console(settings);
    std::vector<std::string> title = foldText(session.title());
    for (const std::string& line : foldText(session.description())) title.push_back(line);
    console.start(title, session.layout(), session.snapshot());

    if (!scratchDrive.empty())
        console.note(foldedText("scratch drive: " + scratchDrive + "/D (" +
                                (options.keepScratchDrive ? "kept after the run" : "removed at the end") + ")"));
    if (session.isHub()) {
        const std::string hub = hubFolderFor(std::getenv("MPC_PLUGIN_FOLDER"), session.libraryPath());
        const std::size_t slash = hub.find_last_of('/');
        const std::string plugins = slash == std::string::npos ? hub : slash == 0 ? "/" : hub.substr(0, slash);
        console.note(foldedText("hub folder: " + hub + " (the hub's log and terms; MPC_PLUGIN_FOLDER names another)"));
        console.note(foldedText("plug-ins folder: " + plugins + " (installs and uninstalls go here)"));
        const std::string tree = workTreeAround(plugins);
        if (!tree.empty())
            console.warning(foldedText("the plug-ins folder lies inside the work tree " + tree +
                                           "; the hub will write there (set MPC_PLUGIN_FOLDER to a scratch folder)",
                                       kTerminalWidth - std::string("vesk-host: warning: ").size()));
    }
    ScreenWatcher watcher(session, console);
    watcher.start();
    CommandRunner runner(session, console, watcher);
    const bool allOk = runCommands(runner, console, session, options, commands, places, interactive);

    watcher.stop();
    watcher.refresh();
    session.close();
    console.note("closed after " + std::to_string(session.audioBlocks()) + " audio blocks");
    console.finish();
    return allOk ? kExitOk : kExitCommandFailed;
}
