#pragma once
// vesk-host's command line.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/host/HostSession.h"

namespace vesk::host {

struct CommandSource {
    bool isScript = false;  // true: `text` is a script file's path; false: inline commands
    std::string text;
};

struct Options {
    std::string pluginPath;
    std::vector<CommandSource> sources;  // in command-line order
    AudioSettings audio;
    bool forceLog = false;   // changed lines only, even on a terminal
    bool keepGoing = false;  // a failed command does not stop a script
    bool help = false;
    bool version = false;
    std::string arch;                 // --arch: run the build for this processor
    std::vector<std::string> passOn;  // the arguments without --arch, for that build
    bool scratchDrive = false;        // load a copy from a drive laid out in TMPDIR
    bool keepScratchDrive = false;    // and leave that drive after the run
    bool renderPeer = false;          // --render-peer: render for another vesk-host (RenderPeer.h)
};

bool parseOptions(const std::vector<std::string>& arguments, Options& options, std::string& error);

std::string usageText();

}  // namespace vesk::host
