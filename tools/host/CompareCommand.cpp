// compare: the same render through this build of a plug-in and another
// build of it in another vesk-host (the ARM build under qemu), compared
// sample by sample within a tolerance: the maker's check that an ARM build
// sounds like the desktop one.
#include <cstdio>

#include "tools/host/CommandText.h"
#include "tools/host/Commands.h"
#include "tools/host/Interrupt.h"
#include "tools/host/LibraryArch.h"
#include "tools/host/RenderPeer.h"
#include "tools/host/RenderReport.h"
#include "tools/host/SampleComparison.h"
#include "tools/testhost/AudioBuffers.h"

namespace vesk::host {

namespace {

// Used when the request names no tolerance; the help text states the same value.
constexpr double kTolerance = 1e-5;  // about -100 dBFS

// Three significant digits, switching to an exponent for small values: 0.0000123456 prints as
// 1.23e-05.
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", value);
    return text;
}

// Runs each block through both, from the same inputs (a plug-in may write
// into its inputs), and hands on this build's outputs and the comparison.
class BothProcessors : public BlockProcessor {
public:
    // Keeps references only, so both processors, the comparison and the report must outlive this
    // object. The two must have equal channel counts, because `theirs` reads buffers sized by our
    // inputs and its outputs are compared over our output count; compare checks this first.
    // `block` is the largest frame count process may be given.
    BothProcessors(BlockProcessor& ours, BlockProcessor& theirs, std::int32_t block, SampleComparison& comparison,
                   RenderReport& theirReport)
        : ours_(ours),
          theirs_(theirs),
          inputs_(ours.inputCount(), block),
          outputs_(theirs.outputCount(), block),
          comparison_(comparison),
          theirReport_(theirReport) {}
    std::int32_t inputCount() const override { return ours_.inputCount(); }
    std::int32_t outputCount() const override { return ours_.outputCount(); }
    bool process(std::int64_t start, std::int32_t frames, const std::vector<BlockEvent>& events, float** inputs,
                 float** outputs, std::int64_t& cpuNanoseconds, std::string& error) override {
        // Copied before our build runs, since that may overwrite `inputs`; otherwise the other
        // build would be fed altered samples and the comparison would mean nothing.
        for (std::int32_t c = 0; c < inputs_.channelCount(); ++c)
            std::copy(inputs[c], inputs[c] + frames, inputs_.channel(c));
        // A failure on our side ends the block before the other build sees it.
        if (!ours_.process(start, frames, events, inputs, outputs, cpuNanoseconds, error)) return false;
        // Clears the previous block, so samples the other side leaves unwritten compare as silence
        // and not as old output.
        outputs_.fill(0.0f);
        // The other build's time is kept apart: `cpuNanoseconds` carries only ours to the caller,
        // and theirs goes straight into its own report.
        std::int64_t theirCpu = 0;
        if (!theirs_.process(start, frames, events, inputs_.pointers(), outputs_.pointers(), theirCpu, error))
            return false;
        // `start` lets the comparison place a difference in the whole render and not merely within
        // this block.
        comparison_.addBlock(outputs, outputs_.pointers(), outputCount(), frames, start);
        theirReport_.addBlock(outputs_.pointers(), frames, start, theirCpu);
        return true;
    }

private:
    BlockProcessor& ours_;
    BlockProcessor& theirs_;
    mpc::testhost::AudioBuffers inputs_;
    mpc::testhost::AudioBuffers outputs_;
    SampleComparison& comparison_;
    RenderReport& theirReport_;
};

}  // namespace

bool CommandRunner::compare(const std::string& arguments) {
    RenderRequest request;
    std::string error;
    if (!parseRenderRequest(arguments, true, request, error)) return fail("compare", error);
    // The three words are the processor, the library and the input file, in that order; options
    // such as tail or block are not among them.
    if (request.files.size() != 3)
        return fail("compare", "wants a processor (arm64, armhf or " + hostArch() +
                                   "), the plug-in's library built for it and an input file (.wav, .flac or .mid)");
    if (!hasMediaFiles()) return fail("compare", noMediaFiles());
    const std::string& arch = request.files[0];
    const std::string& library = request.files[1];
    const std::string& input = request.files[2];
    // The job points at samples held in `audio`, so `audio` has to live until the render is over.
    AudioData audio;
    RenderJob job;
    if (!makeRenderJob("compare", request, input, audio, job)) return false;

    std::vector<std::string> command;
    char rate[40];
    // 17 significant digits carry a double through text unchanged, so the other process can run at
    // exactly the same rate; 44100 still prints as 44100.
    std::snprintf(rate, sizeof rate, "%.17g", job.sampleRate);
    const std::vector<std::string> peerArguments = {
        "--render-peer", "--rate", rate, "--block", std::to_string(job.blockSize), library};
    // Naming the host's own processor runs this build again as the peer, which compares two
    // libraries on one machine. The command is put together before the state is read or audio
    // rendered, so an unusable processor name fails early.
    if (!(arch == hostArch() ? thisBuildCommand(peerArguments, command, error)
                             : archBuildCommand(arch, peerArguments, command, error)))
        return fail("compare", error);
    const std::string name = "the " + arch + " build";

    // Both start from this plug-in's state now.
    ProgramRecord state;
    state.pluginId = session_.pluginId();
    state.pluginVersion = session_.pluginVersion();
    // A plug-in that keeps chunks is captured by its chunk, others by their parameter values; only
    // one of the two is filled in.
    state.opaque = session_.keepsChunks();
    if (state.opaque && !session_.getChunk(state.chunk, true))
        return fail("compare", "the plug-in gave no state chunk");
    if (!state.opaque) state.values = session_.values();
    // The peer gets these bytes while the local plug-in gets the record itself, so both start from
    // one snapshot.
    const std::vector<std::uint8_t> stateBytes = writeProgramFile(state);

    // A negative tolerance stands for none given, so an explicit 0 is respected and lets no
    // difference pass.
    const double tolerance = request.tolerance >= 0.0 ? request.tolerance : kTolerance;
    SampleComparison comparison(tolerance);
    RenderReport ours(session_.outputCount(), job.sampleRate, job.blockSize);
    RenderReport theirs(session_.outputCount(), job.sampleRate, job.blockSize);
    // The lambda below has no return value; its outcome comes back through `ok` and `error`,
    // captured by reference.
    bool ok = true;
    AudioSettings settings;
    settings.sampleRate = job.sampleRate;
    settings.blockSize = job.blockSize;
    session_.offline(settings, [&](mpc::testhost::HostedPlugin& plugin) {
        LocalProcessor local(plugin, job.sampleRate);
        RemoteProcessor remote;
        // The state is applied locally first, and if that fails the peer is not started.
        ok = applyProgramState(plugin, state, error) &&
             remote.start(command, name, job.sampleRate, job.blockSize, stateBytes, error);
        if (!ok) return;
        // BothProcessors depends on equal counts, so a library with another layout has to stop
        // here, before its buffers are used.
        if (remote.inputCount() != local.inputCount() || remote.outputCount() != local.outputCount()) {
            error = name + " has " + std::to_string(remote.inputCount()) + " inputs and " +
                    std::to_string(remote.outputCount()) + " outputs, this one " + std::to_string(local.inputCount()) +
                    " and " + std::to_string(local.outputCount());
            ok = false;
            return;
        }
        BothProcessors both(local, remote, job.blockSize, comparison, theirs);
        // The callback sees this build's outputs after each block, while BothProcessors has
        // already recorded the other's. Returning false with a reason stops the render, which is
        // how Ctrl-C takes effect between blocks. The peer is finished only after a complete
        // render, and a failure there fails the command as well.
        ok = runRender(
                 job, both,
                 [&](float* const* outputs, std::int32_t frames, std::int64_t start, std::int64_t cpu,
                     std::string& failure) {
                     if (interrupted()) {
                         failure = "interrupted";
                         return false;
                     }
                     ours.addBlock(outputs, frames, start, cpu);
                     return true;
                 },
                 error) &&
             remote.finish(error);
    });
    // Nothing has been printed so far, so a broken or interrupted render leaves no partial report.
    if (!ok) return fail("compare", error);
    console_.note("compare: " + input + " through this build (" + hostArch() + ") and " + name + " of " + library);
    console_.note("  " + std::to_string(ours.frames()) + " frames in blocks of " + std::to_string(job.blockSize) +
                  " at " + rateText(job.sampleRate));
    console_.note("this build:");
    for (const std::string& line : ours.lines()) console_.note(line);
    console_.note(name + ":");
    for (const std::string& line : theirs.lines()) console_.note(line);
    // Channels are shown counting from 1, so index 0 reads as channel 1; the frame is printed as
    // it is stored.
    const std::string where = " at channel " + std::to_string(comparison.largestChannel() + 1) + ", frame " +
                              std::to_string(comparison.largestFrame());
    // Checked after both reports are out, so levels and CPU times can be read even when the builds
    // differ.
    if (!comparison.matches())
        return fail("compare", std::to_string(comparison.overTolerance()) + " of " +
                                   std::to_string(comparison.samples()) + " samples differ by more than " +
                                   number(tolerance) + "; the most by " + number(comparison.largest()) + where);
    // With a largest difference of 0 no sample stands out, so the place is left off.
    console_.note("compare: every sample within " + number(tolerance) + "; the largest difference " +
                  number(comparison.largest()) + (comparison.largest() > 0.0 ? where : ""));
    return true;
}

}  // namespace vesk::host
