/*
 * Owns the path from a plug-in file to a running instance and puts its parameter, list and chunk
 * calls behind lock_. open loads the library, reads names and title, sets rate and block size,
 * switches the plug-in on and starts the audio last; close goes the other way. Private helpers
 * such as text and lineLocked do not lock and rely on the caller. The probe methods move a real
 * parameter to see what it shows, then put it back before releasing the lock.
 */
#include "tools/host/HostSession.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vesk::host {

namespace {

// Plug-ins are asked for texts with more room than the format promises:
// some write past the documented lengths.
constexpr std::size_t kTextRoom = 256;
// Probing costs a parameter change and a text request per entry, so larger lists are not treated
// as lists.
constexpr std::int32_t kLargestProbedList = 4096;

std::string fileName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string fourCharacters(std::int32_t id) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((static_cast<std::uint32_t>(id) >> shift) & 0xFF);
        text += (c >= 32 && c < 127) ? c : '?';
    }
    return text;
}

bool HostSession::open(const std::string& path, const AudioSettings& audio, std::string& error) {
    if (plugin_.isOpen()) {
        error = "a plug-in is already open";
        return false;
    }
    // dlopen looks a name without a slash up in the library path, not here.
    const std::string libraryPath = path.find('/') == std::string::npos ? "./" + path : path;
    mpc::testhost::OpenOptions options;
    options.oldEntryPoint = true;     // Debian's DPF builds export only "main"
    options.recordHostCalls = false;  // the audio thread asks for the time every block
    options.turnOn = false;           // turned on below, once its audio settings are given
    if (!plugin_.open(libraryPath, options, error)) return false;
    char absolute[PATH_MAX];
    // realpath returns null when it cannot resolve the path; the path as used for loading is kept
    // then.
    libraryPath_ = realpath(libraryPath.c_str(), absolute) != nullptr ? absolute : libraryPath;
    const vst2::AEffect* effect = plugin_.effect();
    // The other fields of the record are read here after this test has passed.
    if (effect->magic != vst2::kEffectMagic) {
        error = "the entry point returned no VST 2 effect record";
        return false;
    }
    // Kept beyond this call: offline needs these settings to return to live audio, and description
    // prints them.
    audioSettings_ = audio;

    {
        const std::lock_guard<std::mutex> guard(lock_);
        names_.clear();
        // Names are read once and reused by lineLocked, so names_ also sets the range of valid
        // indices.
        for (std::int32_t i = 0; i < effect->numParams; ++i) names_.push_back(text(vst2::effGetParamName, i));
        // The first non-empty text wins: effect name, product string, then the name of the file.
        std::string name = text(vst2::effGetEffectName, 0);
        if (name.empty()) name = text(vst2::effGetProductString, 0);
        if (name.empty()) name = fileName(path);
        const std::string vendor = text(vst2::effGetVendorString, 0);
        // Without a vendor this reads like "Pad (ABcd, version 3)".
        title_ = name + (vendor.empty() ? "" : " by " + vendor) + " (" + fourCharacters(effect->uniqueID) +
                 ", version " + std::to_string(effect->version) + ")";

        vst2::VstTimeInfo time{};
        time.sampleRate = audio.sampleRate;
        time.tempo = 120.0;
        time.timeSigNumerator = 4;
        time.timeSigDenominator = 4;
        time.flags = vst2::kVstTempoValid | vst2::kVstTimeSigValid | vst2::kVstPpqPosValid;
        // Set before the plug-in is switched on, so that time information is there if it asks for
        // it from then on.
        plugin_.setTimeInfo(time);

        plugin_.dispatch(vst2::effOpen);
        // Rate and block size go in before effMainsChanged with 1, the same order turnOn uses for
        // offline work.
        plugin_.dispatch(vst2::effSetSampleRate, 0, 0, nullptr, static_cast<float>(audio.sampleRate));
        plugin_.dispatch(vst2::effSetBlockSize, 0, audio.blockSize);
        plugin_.dispatch(vst2::effMainsChanged, 0, 1);
        resumed_ = true;
    }
    // The layout is found from indices and names; the displays, labels and values are left blank.
    std::vector<ParameterLine> lines;
    for (std::int32_t i = 0; i < parameterCount(); ++i)
        lines.push_back(ParameterLine{i, names_[static_cast<std::size_t>(i)], "", "", 0.0f});
    layout_ = findLayout(lines);
    // Comes last, once the plug-in is switched on and lock_ is released.
    audio_.start(plugin_, audio.sampleRate, audio.blockSize);
    return true;
}

void HostSession::close() {
    // Stopped before the lock is taken, as in offline, and before the plug-in goes away.
    audio_.stop();
    const std::lock_guard<std::mutex> guard(lock_);
    if (!plugin_.isOpen()) return;
    // A plug-in whose record was refused in open was not switched on, so it is not switched off
    // either.
    if (resumed_) plugin_.dispatch(vst2::effMainsChanged, 0, 0);
    resumed_ = false;
    // Closing comes before unloading, since it still needs the library's code.
    plugin_.close();
    plugin_.unload();
}

std::string HostSession::uniqueId() const {
    const vst2::AEffect* effect = plugin_.effect();
    return effect == nullptr ? "" : fourCharacters(effect->uniqueID);
}

std::string HostSession::description() const {
    const vst2::AEffect* effect = plugin_.effect();
    if (effect == nullptr) return "";
    // Within this function the buffer hides the member function text. snprintf cuts off whatever
    // does not fit.
    char text[160];
    std::snprintf(text, sizeof text, "%d parameters, %d inputs, %d outputs; audio: %d frames at %g Hz%s",
                  static_cast<int>(effect->numParams), static_cast<int>(effect->numInputs),
                  static_cast<int>(effect->numOutputs), static_cast<int>(audioSettings_.blockSize),
                  audioSettings_.sampleRate, effect->processReplacing == nullptr ? " (no processReplacing)" : "");
    return text;
}

// The caller must hold lock_. Taking it here would lock twice, since the public methods call this
// with it held.
std::string HostSession::text(std::int32_t opcode, std::int32_t index) {
    return plugin_.textRequest(opcode, index, kTextRoom);
}

// The caller holds lock_ and passes an index within names_, which is not checked.
ParameterLine HostSession::lineLocked(std::int32_t index) {
    ParameterLine line;
    line.index = index;
    line.name = names_[static_cast<std::size_t>(index)];
    line.display = text(vst2::effGetParamDisplay, index);
    line.label = text(vst2::effGetParamLabel, index);
    line.value = plugin_.getParameter(index);
    return line;
}

// One lock covers the whole list, so no change made through the session lands halfway. The empty
// list for a closed plug-in is what Console::update takes as a sign to leave its lines alone.
std::vector<ParameterLine> HostSession::snapshot() {
    const std::lock_guard<std::mutex> guard(lock_);
    std::vector<ParameterLine> lines;
    if (!plugin_.isOpen()) return lines;
    for (std::int32_t i = 0; i < parameterCount(); ++i) lines.push_back(lineLocked(i));
    return lines;
}

ParameterLine HostSession::line(std::int32_t index) {
    const std::lock_guard<std::mutex> guard(lock_);
    return lineLocked(index);
}

std::string HostSession::display(std::int32_t index) {
    const std::lock_guard<std::mutex> guard(lock_);
    return text(vst2::effGetParamDisplay, index);
}

void HostSession::setNormalised(std::int32_t index, float value) {
    const std::lock_guard<std::mutex> guard(lock_);
    // The value goes through unclamped; callers keep it within 0 to 1.
    plugin_.setParameter(index, value);
}

float HostSession::normalised(std::int32_t index) {
    const std::lock_guard<std::mutex> guard(lock_);
    return plugin_.getParameter(index);
}

// The plug-in does the parsing, and a nonzero answer means it took the text. The copy gives it a
// writable, zero-terminated buffer.
bool HostSession::setFromText(std::int32_t index, const std::string& value) {
    const std::lock_guard<std::mutex> guard(lock_);
    std::vector<char> buffer(value.begin(), value.end());
    buffer.push_back('\0');
    return plugin_.dispatch(vst2::effString2Parameter, index, 0, buffer.data()) != 0;
}

// Hands the plug-in the text it is showing at the moment, so the value asked for is the current
// one as displayed.
bool HostSession::readsOwnText(std::int32_t index) {
    const std::lock_guard<std::mutex> guard(lock_);
    const std::string shown = text(vst2::effGetParamDisplay, index);
    std::vector<char> buffer(shown.begin(), shown.end());
    buffer.push_back('\0');
    return plugin_.dispatch(vst2::effString2Parameter, index, 0, buffer.data()) != 0;
}

// On false, count is left untouched.
bool HostSession::listSize(std::int32_t index, std::int32_t& count) {
    const std::lock_guard<std::mutex> guard(lock_);
    vst2::VstParameterProperties properties{};
    if (plugin_.dispatch(vst2::effGetParameterProperties, index, 0, &properties) == 0) return false;
    std::int64_t size = 0;
    if ((properties.flags & vst2::kVstParameterUsesIntegerMinMax) != 0) {
        // Widened to 64 bits before subtracting, since the full 32-bit range would overflow. 0 to
        // 7 gives 8 entries.
        size = static_cast<std::int64_t>(properties.maxInteger) - properties.minInteger + 1;
    } else if ((properties.flags & vst2::kVstParameterUsesFloatStep) != 0 && properties.stepFloat > 0.0f &&
               properties.stepFloat <= 1.0f) {
        // Entries as steps through the normalised range (the Vesk framework's lists).
        size = std::lround(1.0 / static_cast<double>(properties.stepFloat)) + 1;
    } else {
        return false;
    }
    // Also refuses an integer range whose maximum lies below its minimum.
    if (size < 1 || size > kLargestProbedList) return false;
    count = static_cast<std::int32_t>(size);
    return true;
}

bool HostSession::hasIntegerRange(std::int32_t index) {
    const std::lock_guard<std::mutex> guard(lock_);
    vst2::VstParameterProperties properties{};
    return plugin_.dispatch(vst2::effGetParameterProperties, index, 0, &properties) != 0 &&
           (properties.flags & vst2::kVstParameterUsesIntegerMinMax) != 0;
}

// The entries are spread evenly from 0 to 1: five of them sit at 0, 0.25, 0.5, 0.75 and 1. The
// lock is held throughout, so calls such as snapshot cannot see a value that is only being tried.
std::vector<std::string> HostSession::probeListEntries(std::int32_t index, std::int32_t count) {
    const std::lock_guard<std::mutex> guard(lock_);
    std::vector<std::string> entries;
    const float original = plugin_.getParameter(index);
    for (std::int32_t k = 0; k < count; ++k) {
        // A single entry is read at 0, which avoids dividing zero by zero.
        plugin_.setParameter(index, count < 2 ? 0.0f : static_cast<float>(k) / static_cast<float>(count - 1));
        entries.push_back(text(vst2::effGetParamDisplay, index));
    }
    // Put back before the lock is released, also when count is 0 and nothing was tried.
    plugin_.setParameter(index, original);
    return entries;
}

// Tries steps + 1 evenly spaced positions and stops at the first that shows the wanted text. steps
// must be positive, as it is the divisor. After a miss, value holds the last position tried, so
// the result has to be checked first.
bool HostSession::probeValueShowing(std::int32_t index, const std::string& wanted, std::int32_t steps, float& value) {
    const std::lock_guard<std::mutex> guard(lock_);
    char* end = nullptr;
    const double number = std::strtod(wanted.c_str(), &end);
    // Numeric means strtod used up the whole text: "0.50" then also matches a display of "0.5",
    // while "12 dB" is compared as text alone.
    const bool numeric = !wanted.empty() && *end == '\0';
    const auto shows = [&](const std::string& shown) {
        if (shown == wanted) return true;
        if (!numeric || shown.empty()) return false;
        // Reuses end, which is fine because numeric was settled before the first call.
        const double seen = std::strtod(shown.c_str(), &end);
        return *end == '\0' && seen == number;
    };
    const float original = plugin_.getParameter(index);
    bool found = false;
    for (std::int32_t k = 0; k <= steps && !found; ++k) {
        value = static_cast<float>(k) / static_cast<float>(steps);
        plugin_.setParameter(index, value);
        found = shows(text(vst2::effGetParamDisplay, index));
    }
    // Restored after a hit as well; setting the found value is left to the caller.
    plugin_.setParameter(index, original);
    return found;
}

// The look function runs with lock_ held, so it must not call session methods that lock. The
// function it receives refers to this call's own variables and must not be kept after look
// returns.
void HostSession::probeDisplays(std::int32_t index,
                                const std::function<void(const std::function<std::string(float)>&)>& look) {
    const std::lock_guard<std::mutex> guard(lock_);
    const float original = plugin_.getParameter(index);
    look([&](float value) {
        plugin_.setParameter(index, value);
        return text(vst2::effGetParamDisplay, index);
    });
    plugin_.setParameter(index, original);
}

bool HostSession::keepsChunks() const {
    const vst2::AEffect* effect = plugin_.effect();
    return effect != nullptr && (effect->flags & vst2::effFlagsProgramChunks) != 0;
}

// An index of 1 asks for the current program and 0 for the whole bank. On failure data keeps its
// old contents.
bool HostSession::getChunk(std::vector<std::uint8_t>& data, bool program) {
    const std::lock_guard<std::mutex> guard(lock_);
    void* chunk = nullptr;
    const std::intptr_t size = plugin_.dispatch(vst2::effGetChunk, program ? 1 : 0, 0, &chunk);
    if (size <= 0 || chunk == nullptr) return false;
    const auto* bytes = static_cast<const std::uint8_t*>(chunk);
    // Copied while the lock is held, because the memory belongs to the plug-in and may change with
    // a later call.
    data.assign(bytes, bytes + size);
    return true;
}

bool HostSession::setChunk(const std::vector<std::uint8_t>& data, bool program) {
    const std::lock_guard<std::mutex> guard(lock_);
    // The record's interface takes writable bytes; the caller's stay untouched.
    std::vector<std::uint8_t> copy = data;
    // An empty chunk is passed as a null pointer with size 0. A nonzero answer counts as success.
    return plugin_.dispatch(vst2::effSetChunk, program ? 1 : 0, static_cast<std::intptr_t>(copy.size()),
                            copy.empty() ? nullptr : copy.data()) != 0;
}

}  // namespace vesk::host
