/*
 * Turns the command line into an Options record in one pass from left to right. An argument is
 * split at "=" where that applies, given its value if it takes one, copied to passOn unless it is
 * --arch, and only then acted on, so the order of these steps matters. The first error ends the
 * pass with a message in `error` and leaves the options read so far in place. The two number
 * helpers write their result only when the whole text is accepted, so a refused value leaves the
 * default standing.
 */
#include "tools/host/Options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace vesk::host {

namespace {

constexpr std::int32_t kLargestBlock = 65536;
// Both rate limits are typed out again in the --rate error message, which has to change with them;
// the block limit is put into its message from the constant.
constexpr double kLowestRate = 1000.0;
constexpr double kHighestRate = 1536000.0;

// Takes a whole decimal number only: "512" gives 512, while "64k" stops at the "k" and "0" and
// "65537" fall outside the range. errno is cleared first because strtol sets it on overflow but
// does not reset it on success.
bool parseBlock(const std::string& text, std::int32_t& block) {
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < 1 || value > kLargestBlock) return false;
    block = static_cast<std::int32_t>(value);
    return true;
}

// Exponents are read too, so "48e3" is 48000. The isfinite test is needed for "nan", which
// compares false with both limits and would otherwise pass.
bool parseRate(const std::string& text, double& rate) {
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (*end != '\0' || !std::isfinite(value) || value < kLowestRate || value > kHighestRate) return false;
    rate = value;
    return true;
}

}  // namespace

bool parseOptions(const std::vector<std::string>& arguments, Options& options, std::string& error) {
    options = Options{};
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string argument = arguments[i];
        std::string value;
        bool inlineValue = false;
        const std::size_t equals = argument.find('=');
        // Only arguments starting with "--" are split, so a plug-in path containing "=" stays
        // whole. The first "=" counts: "--script=a=b" gives the value "a=b".
        if (argument.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            value = argument.substr(equals + 1);
            argument = argument.substr(0, equals);
            inlineValue = true;
        }
        // An option whose branch below reads `value` must be listed here, or its value stays empty
        // and the next word is taken for a separate argument.
        const bool takesValue = argument == "-c" || argument == "--script" || argument == "--block" ||
                                argument == "--rate" || argument == "--arch";
        // Kept because fetching a separate value moves i on; first to i then covers the option and
        // its value.
        const std::size_t first = i;
        if (takesValue && !inlineValue) {
            if (i + 1 >= arguments.size()) {
                error = argument + " needs a value";
                return false;
            }
            // The next word is taken whatever it looks like: "-c --log" makes "--log" the
            // commands.
            value = arguments[++i];
        } else if (!takesValue && inlineValue) {
            error = argument + " takes no value";
            return false;
        }

        // Handled before the copy to passOn, so neither --arch nor its value reaches the other
        // build. The name is not checked here.
        if (argument == "--arch") {
            options.arch = value;
            continue;
        }
        // Copies the arguments as they were typed, not the split form: "--block=256" stays one
        // word.
        for (std::size_t k = first; k <= i; ++k) options.passOn.push_back(arguments[k]);
        if (argument == "-h" || argument == "--help") {
            options.help = true;
        } else if (argument == "--version") {
            options.version = true;
        } else if (argument == "--keep-scratch-drive") {
            // Implies --scratch-drive, so either option alone is enough and their order does not
            // matter.
            options.scratchDrive = true;
            options.keepScratchDrive = true;
        } else if (argument == "--scratch-drive") {
            options.scratchDrive = true;
        } else if (argument == "--render-peer") {
            options.renderPeer = true;

        } else if (argument == "-c") {
            options.sources.push_back(CommandSource{false, value});
        } else if (argument == "--script") {
            options.sources.push_back(CommandSource{true, value});
        } else if (argument == "--block") {
            if (!parseBlock(value, options.audio.blockSize)) {
                error = "--block wants a number of frames from 1 to " + std::to_string(kLargestBlock) + ", not \"" +
                        value + "\"";
                return false;
            }
        } else if (argument == "--rate") {
            if (!parseRate(value, options.audio.sampleRate)) {
                error = "--rate wants a sample rate in Hz from 1000 to 1536000, not \"" + value + "\"";
                return false;
            }
        } else if (argument == "--log") {
            options.forceLog = true;
        } else if (argument == "-k" || argument == "--keep-going") {
            options.keepGoing = true;
        } else if (argument.size() > 1 && argument[0] == '-') {
            // Must come after the known options, since it catches whatever else starts with "-". A
            // lone "-" is too short for it and counts as a plug-in path.
            error = "unknown option " + argument;
            return false;
        } else if (options.pluginPath.empty()) {
            options.pluginPath = argument;
        } else {
            error = "one plug-in at a time (" + options.pluginPath + " and " + argument + " given)";
            return false;
        }
    }
    // Checked after the loop, so --help and --version need no plug-in, but a bad argument beside
    // them is still an error.
    if (!options.help && !options.version && options.pluginPath.empty()) {
        error = "no plug-in given";
        return false;
    }
    return true;
}

// The defaults quoted here are plain text, not taken from AudioSettings, so a changed default has
// to be changed here as well.
std::string usageText() {
    return "usage: vesk-host [options] PLUGIN.so|PLUGIN.vst\n"
           "Loads a VST 2 plug-in, runs its audio at real-time pace and shows its\n"
           "parameters as the workstation does. Commands come from -c, --script,\n"
           "or the prompt (stdin); \"help\" at the prompt lists them.\n"
           "\n"
           "options:\n"
           "  -c \"CMD; CMD\"     run these commands, separated by ';' (may be repeated)\n"
           "  --script FILE     run the commands in FILE, one a line ('#' starts a comment)\n"
           "  --block FRAMES    frames per processing block (default 512)\n"
           "  --rate HZ         sample rate (default 44100)\n"
           "  --log             print changed lines only, even on a terminal\n"
           "  -k, --keep-going  go on after a failed command (the exit status is still 1)\n"
           "  --arch ARCH       run the arm64 or armhf build of vesk-host under qemu\n"
           "                    (build/aarch64 or build/armhf beside this build, made by\n"
           "                    scripts/test aarch64|armhf; VESK_HOST_ARM64 or\n"
           "                    VESK_HOST_ARMHF name others)\n"
           "  --scratch-drive   lay out a drive like the MPC's in a new folder in TMPDIR\n"
           "                    (or /tmp: D/VST2 Plugins/Studio Vesk - VST - Vesk Hub),\n"
           "                    copy the library into it and load it from there, without\n"
           "                    MPC_PLUGIN_FOLDER; the drive is removed at the end\n"
           "  --keep-scratch-drive  the same, and the drive stays for a look afterwards\n"
           "  --render-peer     render for another vesk-host on descriptor 3 (what compare\n"
           "                    runs; no screen, no commands)\n"
           "  --version         the tool's version and processor\n"
           "  -h, --help        this text\n"
           "\n"
           "Without -c or --script, commands are read from stdin (a prompt on a terminal).\n"
           "Exit status: 0 all commands succeeded (at the prompt: the session ended with\n"
           "quit or Ctrl-D), 1 a command failed, 2 bad usage or the plug-in could not be\n"
           "loaded.\n";
}

}  // namespace vesk::host
