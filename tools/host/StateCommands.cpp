// save and load: the plug-in's state chunk, as a host keeps it in a project.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/host/CommandText.h"
#include "tools/host/Commands.h"
#include "tools/host/PresetFile.h"

namespace vesk::host {

namespace {

constexpr std::uint64_t kLargestState = 256ull * 1024 * 1024;

bool readWholeFile(const std::string& path, std::vector<std::uint8_t>& data, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    data.clear();
    std::uint8_t buffer[65536];
    bool ok = true;
    for (;;) {
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, file);
        data.insert(data.end(), buffer, buffer + n);
        if (data.size() > kLargestState) {
            error = path + " is larger than any state chunk (over 256 MiB)";
            ok = false;
            break;
        }
        if (n < sizeof buffer) {
            if (std::ferror(file)) {
                error = "cannot read " + path + ": " + std::strerror(errno);
                ok = false;
            }
            break;
        }
    }
    std::fclose(file);
    return ok;
}

// Writes beside the target and renames, so an old state file survives a failed save.
bool writeWholeFile(const std::string& path, const std::vector<std::uint8_t>& data, std::string& error) {
    const std::string temporary = path + ".tmp";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(data.data(), 1, data.size(), file) == data.size();
    const int writeErrno = errno;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        error = "cannot write " + path + ": " + std::strerror(written ? errno : writeErrno);
        std::remove(temporary.c_str());
        return false;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace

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
        if (!writeWholeFile(path, data, error)) return fail("save", error);
        console_.note("save: " + what + " written to " + path);
        return true;
    }
    if (!session_.keepsChunks()) return fail("save", "the plug-in keeps no state chunk");
    if (!session_.getChunk(data)) return fail("save", "the plug-in gave no state chunk");
    if (!writeWholeFile(path, data, error)) return fail("save", error);
    console_.note("save: " + std::to_string(data.size()) + " bytes of state written to " + path);
    return true;
}

bool CommandRunner::load(const std::string& arguments) {
    std::string path;
    std::string error;
    if (!restArgument(arguments, path, error)) return fail("load", error);
    if (path.empty()) return fail("load", "no file given");
    std::vector<std::uint8_t> data;
    if (!readWholeFile(path, data, error)) return fail("load", error);
    // A program or bank file is known by its contents, whatever its name.
    PresetKind kind = PresetKind::program;
    if (presetFileKind(path, kind) || presetKind(data.data(), data.size(), kind)) return applyPreset(path, data);
    if (!session_.keepsChunks()) return fail("load", "the plug-in keeps no state chunk");
    if (!session_.setChunk(data)) return fail("load", "the plug-in refused the state in " + path);
    console_.note("load: " + std::to_string(data.size()) + " bytes of state given to the plug-in from " + path);
    return true;
}

}  // namespace vesk::host
