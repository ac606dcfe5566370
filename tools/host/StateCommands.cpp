// save and load: the plug-in's state chunk, as a host keeps it in a project.
#include <cstring>

#include "base/ReadRegularFile.h"
#include "installer/ReplaceFileDurably.h"
#include "tools/host/CommandText.h"
#include "tools/host/Commands.h"
#include "tools/host/PresetFile.h"

namespace vesk::host {

namespace {

// The refusal of a larger file spells this limit out as 256 MiB, so the two change together.
constexpr std::uint64_t kLargestState = 256ull * 1024 * 1024;

// Turns each way the read can fail into a message for the user; error is written only on failure,
// data only on success.
bool readStateFile(const std::string& path, std::vector<std::uint8_t>& data, std::string& error) {
    const FileContent file = readRegularFile(path, kLargestState, LinkRule::follow);
    switch (file.failure) {
        case ReadFailure::none: data.assign(file.bytes.begin(), file.bytes.end()); return true;
        case ReadFailure::missing: error = "cannot open " + path + ": " + std::strerror(file.systemError); return false;
        case ReadFailure::tooLarge: error = path + " is larger than any state chunk (over 256 MiB)"; return false;
        case ReadFailure::notRegularFile:
            // A systemError of 0 leaves no system reason to quote. Otherwise the case leaves the
            // switch and shares the message below with readError.
            if (file.systemError == 0) {
                error = path + " is not a regular file";
                return false;
            }
            break;
        case ReadFailure::readError: break;
    }
    error = "cannot read " + path + ": " + std::strerror(file.systemError);
    return false;
}

// Writes beside the target and renames, so an old state file survives a failed save.
bool writeStateFile(const std::string& path, const std::vector<std::uint8_t>& data, std::string& error) {
    if (replaceFileDurably(path, std::string(data.begin(), data.end()), error)) return true;
    // At this point error holds the reason from replaceFileDurably, which becomes the end of the
    // message.
    error = "cannot write " + path + ": " + error;
    return false;
}

}  // namespace

// The file's name decides the format: a preset name goes to presetBytes, any other gets the raw
// chunk exactly as the plug-in gave it, with no header. Either way the bytes are complete before
// the file is touched, so a plug-in that gives no chunk leaves an old file as it was.
bool CommandRunner::save(const std::string& arguments) {
    std::string path;
    std::string error;
    if (!restArgument(arguments, path, error)) return fail("save", error);
    if (path.empty()) return fail("save", "no file given");
    std::vector<std::uint8_t> data;
    PresetKind kind = PresetKind::program;
    if (presetFileKind(path, kind)) {
        std::string what;
        if (!presetBytes(kind, data, what)) return false;
        if (!writeStateFile(path, data, error)) return fail("save", error);
        console_.note("save: " + what + " written to " + path);
        return true;
    }
    if (!session_.keepsChunks()) return fail("save", "the plug-in keeps no state chunk");
    if (!session_.getChunk(data)) return fail("save", "the plug-in gave no state chunk");
    if (!writeStateFile(path, data, error)) return fail("save", error);
    console_.note("save: " + std::to_string(data.size()) + " bytes of state written to " + path);
    return true;
}

bool CommandRunner::load(const std::string& arguments) {
    std::string path;
    std::string error;
    if (!restArgument(arguments, path, error)) return fail("load", error);
    if (path.empty()) return fail("load", "no file given");
    std::vector<std::uint8_t> data;
    if (!readStateFile(path, data, error)) return fail("load", error);
    // A program or bank file is known by its contents, whatever its name.
    PresetKind kind = PresetKind::program;
    // Either sign is enough: a file with a preset name goes to applyPreset even when its contents
    // look like something else. keepsChunks is asked only after this, so it does not stand in a
    // preset's way.
    if (presetFileKind(path, kind) || presetKind(data.data(), data.size(), kind)) return applyPreset(path, data);
    if (!session_.keepsChunks()) return fail("load", "the plug-in keeps no state chunk");
    if (!session_.setChunk(data)) return fail("load", "the plug-in refused the state in " + path);
    console_.note("load: " + std::to_string(data.size()) + " bytes of state given to the plug-in from " + path);
    return true;
}

}  // namespace vesk::host
