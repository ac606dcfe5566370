// vesk-publish known-ids: the plug-in ids the hub knows, which a catalogue's
// plugin lines name.
#include <cstdio>

#include "config/KnownPlugins.h"
#include "tools/publish/CommandOptions.h"
#include "tools/publish/Commands.h"

namespace vesk::publish {

namespace {

void printUsage(FILE* out) {
    // The empty list given to optionsUsage matches the one runKnownIds gives to startCommand; the
    // two must stay alike for the help to show the options the command takes.
    std::fprintf(out,
                 "usage: vesk-publish known-ids\n"
                 "\n"
                 "Lists the plug-ins this build of the hub knows, one a line: the id a plugin line of a\n"
                 "catalogue names (its VST unique ID) and the name the hub shows, in the hub's order. A\n"
                 "catalogue naming another id is refused unless --allow-id names it.\n\noptions:\n%s",
                 optionsUsage({}).c_str());
}

int runKnownIds(const std::vector<std::string>& args) {
    CommandOptions options;
    // Zero or more is an exit code to return at once; a negative value means the command goes on.
    const int ended = startCommand("known-ids", args, {}, 0, printUsage, options);
    if (ended >= 0) return ended;
    // This is the table isKnownPluginId searches, so an id listed here passes the manifest check
    // without --allow-id.
    for (const KnownPlugin& plugin : knownPlugins) std::printf("%s  %s\n", plugin.id, plugin.displayName);
    return 0;
}

const CommandRegistration registration({
    "known-ids",
    "",
    "list the plug-in ids the hub knows and the names it shows for them",
    runKnownIds,
});

}  // namespace

}  // namespace vesk::publish
