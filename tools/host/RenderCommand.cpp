// render: an audio file through an effect, or a MIDI file through an
// instrument, into an audio file, as fast as the machine goes; then the
// report of what came out.
#include <cstdio>

#include "tools/host/CommandText.h"
#include "tools/host/Commands.h"
#include "tools/host/Interrupt.h"
#include "tools/host/RenderReport.h"

namespace vesk::host {

namespace {

constexpr double kMidiTail = 1.0;  // seconds after a MIDI file's end: the notes' release

std::string seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", value);
    return text;
}

}  // namespace

// Works out block size, rate, events and length for one render. For an audio file the job points
// at the caller's audio data and does not copy it, so that object must outlive the job.
bool CommandRunner::makeRenderJob(const std::string& command, const RenderRequest& request, const std::string& input,
                                  AudioData& audio, RenderJob& job) {
    std::string error;
    job = RenderJob{};
    job.blockSize = request.block > 0 ? request.block : session_.audioSettings().blockSize;
    job.sampleRate = request.rate > 0.0 ? request.rate : session_.audioSettings().sampleRate;
    double length = 0.0;
    if (isMidiFileName(input)) {
        std::vector<TimedMidi> events;
        if (!readMidiFile(input, events, length, error)) return fail(command, error);
        job.events = framedEvents(events, job.sampleRate);
        // A negative tail means that none was given, which for MIDI adds the default second; a
        // tail of 0 is kept and ends the render with the file. A 10 s file without a tail at 48000
        // makes 11 s, or 528000 frames.
        length += request.tail >= 0.0 ? request.tail : kMidiTail;
        job.frames = static_cast<std::int64_t>(length * job.sampleRate + 0.5);
        return true;
    }
    if (!readAudioFile(input, audio, error)) return fail(command, error);
    // When no rate was asked for, the file's own rate replaces the session's. The comparison below
    // can therefore fail only for a rate that was asked for, since nothing here resamples.
    if (request.rate <= 0.0) job.sampleRate = audio.sampleRate;
    if (audio.sampleRate != job.sampleRate)
        return fail(command, input + " is at " + rateText(audio.sampleRate) + ", not at the render's " +
                                 rateText(job.sampleRate));
    job.input = &audio;
    // An audio file gets no tail unless one is asked for: 0.5 s at 44100 adds 22050 frames. The
    // 0.5 rounds to the nearest frame.
    job.frames =
        audio.frames() + static_cast<std::int64_t>((request.tail > 0.0 ? request.tail : 0.0) * job.sampleRate + 0.5);
    return true;
}

bool CommandRunner::render(const std::string& arguments) {
    RenderRequest request;
    std::string error;
    if (!parseRenderRequest(arguments, false, request, error)) return fail("render", error);
    if (request.files.size() != 2)
        return fail("render", "wants an input file (.wav, .flac or .mid) and an output file (.wav or .flac)");
    if (!hasMediaFiles()) return fail("render", noMediaFiles());
    const std::string& input = request.files[0];
    const std::string& output = request.files[1];
    if (!isAudioFileName(output)) return fail("render", "the output " + quoted(output) + " is no .wav or .flac file");
    AudioData audio;
    RenderJob job;
    if (!makeRenderJob("render", request, input, audio, job)) return false;
    // A MIDI job has no input set, so it passes here even when the plug-in has no audio inputs.
    if (job.input != nullptr && session_.inputCount() == 0)
        return fail("render", "the plug-in has no audio inputs; an instrument plays a MIDI file");

    bool ok = true;
    // Created outside the callback, which fills it block by block, because its lines are printed
    // after the offline render is over.
    RenderReport report(session_.outputCount(), job.sampleRate, job.blockSize);
    AudioSettings settings;
    settings.sampleRate = job.sampleRate;
    settings.blockSize = job.blockSize;
    // The callback returns nothing, so its outcome travels in ok and error, which are looked at
    // once offline has returned.
    session_.offline(settings, [&](mpc::testhost::HostedPlugin& plugin) {
        LocalProcessor processor(plugin, job.sampleRate);
        AudioWriter writer;
        // The file can be opened only now, as its channel count comes from the processor.
        if (!writer.open(output, job.sampleRate, processor.outputCount(), error)) {
            ok = false;
            return;
        }
        std::vector<float> interleaved;
        const std::int32_t channels = processor.outputCount();
        ok = runRender(
            job, processor,
            [&](float* const* outputs, std::int32_t frames, std::int64_t start, std::int64_t cpu,
                std::string& failure) {
                // Asked once per block, so an interrupt ends the render at a block boundary and
                // the writer is still closed below.
                if (interrupted()) {
                    failure = "interrupted";
                    return false;
                }
                report.addBlock(outputs, frames, start, cpu);
                interleaved.resize(static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels));
                // The processor gives one array per channel and the writer takes the channels of a
                // frame side by side: in stereo, frame 3 lands at 6 and 7.
                for (std::int32_t i = 0; i < frames; ++i)
                    for (std::int32_t c = 0; c < channels; ++c)
                        interleaved[static_cast<std::size_t>(i * channels + c)] = outputs[c][i];
                return writer.write(interleaved.data(), frames, failure);
            },
            error);
        std::string closing;
        // Closed even after a failed render. A failure to close counts only if the render went
        // well, so that the first reason is the one reported.
        if (!writer.close(closing) && ok) {
            ok = false;
            error = closing;
        }
    });
    if (!ok) return fail("render", error);
    console_.note("render: " + input + " through the plug-in into " + output);
    console_.note("  " + std::to_string(report.frames()) + " frames (" +
                  seconds(static_cast<double>(report.frames()) / job.sampleRate) + ") in " +
                  std::to_string(report.blocks()) + " blocks of " + std::to_string(job.blockSize) + " at " +
                  rateText(job.sampleRate));
    for (const std::string& line : report.lines()) console_.note(line);
    return true;
}

}  // namespace vesk::host
