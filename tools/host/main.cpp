// vesk-host: loads one VST 2 plug-in, runs its audio at real-time pace and
// shows its parameter screen while commands press, set, select and wait.
#include <unistd.h>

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
#include "tools/host/Options.h"
#include "tools/host/ScratchDrive.h"
#include "tools/host/ScreenWatcher.h"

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
// A script's commands carry their place ("FILE:LINE") for their failures.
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
            places.push_back(source.isScript ? source.text + ":" + std::to_string(lines[i]) : "");
        commands.insert(commands.end(), some.begin(), some.end());
    }
    return true;
}

// Runs the commands; answers false when one failed. A script stops at its
// first failure unless told to keep going; the prompt always goes on.
bool runCommands(CommandRunner& runner, Console& console, const Options& options,
                 const std::vector<std::string>& listed, const std::vector<std::string>& places, bool interactive) {
    bool allOk = true;
    const bool stopOnFailure = !interactive && !options.keepGoing;
    const auto runOne = [&](const std::string& command) {
        const bool ok = runner.run(command);
        allOk = allOk && ok;
        return ok || !stopOnFailure;
    };
    if (!options.sources.empty()) {
        for (std::size_t i = 0; i < listed.size(); ++i) {
            runner.setLocation(places[i]);
            if (interrupted() || !runOne(listed[i]) || runner.quitRequested()) break;
        }
        return allOk;
    }
    LineReader reader;
    std::string line;
    console.prompt();
    while (!runner.quitRequested() && reader.next(line)) {
        const std::string command = trimmed(line);
        if (!command.empty() && command[0] != '#' && !runOne(command)) break;
        // Ctrl-C ended the command (a wait, a sleep), not the session.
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
        std::printf("vesk-host %s (%s)\n", VESK_HOST_VERSION, hostArch().c_str());
        return kExitOk;
    }
    if (options.help) {
        std::printf("%s\n%s", usageText().c_str(), CommandRunner::helpText().c_str());
        return kExitOk;
    }
    std::vector<std::string> commands;
    std::vector<std::string> places;
    if (!collectCommands(options, commands, places, error)) return usageError(error);

    std::string scratchDrive;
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
        std::fprintf(stderr, "vesk-host: cannot load %s: %s\n", options.pluginPath.c_str(), error.c_str());
        const std::string advice = archAdvice(options.pluginPath);
        if (!advice.empty()) std::fprintf(stderr, "vesk-host: %s\n", advice.c_str());
        return kExitUsage;
    }

    const bool interactive = options.sources.empty() && isatty(STDIN_FILENO) != 0;
    Console::Settings settings;
    settings.mode = options.forceLog || isatty(STDOUT_FILENO) == 0 ? Console::Mode::Log : Console::Mode::Screen;
    settings.prompt = interactive;
    settings.echoCommands = !(interactive && isatty(STDOUT_FILENO) != 0);
    Console console(settings);
    console.start({session.title(), session.description()}, session.layout(), session.snapshot());

    if (!scratchDrive.empty()) console.note("scratch drive: " + scratchDrive + "/D");
    if (session.isHub()) {
        const std::string hub = hubFolderFor(std::getenv("MPC_PLUGIN_FOLDER"), session.libraryPath());
        const std::size_t slash = hub.find_last_of('/');
        const std::string plugins = slash == std::string::npos ? hub : slash == 0 ? "/" : hub.substr(0, slash);
        console.note("hub folder: " + hub + " (the hub's log and terms; MPC_PLUGIN_FOLDER names another)");
        console.note("plug-ins folder: " + plugins + " (installs and uninstalls go here)");
        const std::string tree = workTreeAround(plugins);
        if (!tree.empty())
            console.error("warning: the plug-ins folder lies inside the work tree " + tree +
                          "; the hub will write there (set MPC_PLUGIN_FOLDER to a scratch folder)");
    }
    ScreenWatcher watcher(session, console);
    watcher.start();
    CommandRunner runner(session, console, watcher);
    const bool allOk = runCommands(runner, console, options, commands, places, interactive);

    watcher.stop();
    watcher.refresh();
    session.close();
    console.note("closed after " + std::to_string(session.audioBlocks()) + " audio blocks");
    console.finish();
    return allOk ? kExitOk : kExitCommandFailed;
}
