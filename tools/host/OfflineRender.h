#pragma once
// Offline rendering: the plug-in run block after block as fast as the
// machine goes, with an audio file's samples on its inputs and MIDI messages
// at their frames, and what comes out handed on block by block.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/host/MediaFiles.h"
#include "tools/testhost/HostEventList.h"
#include "tools/testhost/HostedPlugin.h"

namespace vesk::host {

struct FramedMidi {
    std::int64_t frame = 0;  // from the render's start
    std::uint8_t bytes[3] = {0, 0, 0};
};

// One block's message: its frame within the block.
struct BlockEvent {
    std::int32_t delta = 0;
    std::uint8_t bytes[3] = {0, 0, 0};
};

struct RenderJob {
    double sampleRate = 44100.0;
    std::int32_t blockSize = 512;
    const AudioData* input = nullptr;  // null: silent inputs
    std::vector<FramedMidi> events;    // in frame order
    std::int64_t frames = 0;           // the whole length
};

// The frames of MIDI messages timed in seconds.
std::vector<FramedMidi> framedEvents(const std::vector<TimedMidi>& events, double sampleRate);

// Runs one block through a plug-in, here or in another process.
class BlockProcessor {
public:
    virtual ~BlockProcessor() = default;
    virtual std::int32_t inputCount() const = 0;
    virtual std::int32_t outputCount() const = 0;
    // `cpuNanoseconds`: the processing thread's CPU time for the block.
    [[nodiscard]] virtual bool process(std::int64_t start, std::int32_t frames, const std::vector<BlockEvent>& events,
                                       float** inputs, float** outputs, std::int64_t& cpuNanoseconds,
                                       std::string& error) = 0;
};

// The plug-in in this process, turned on at the job's settings.
class LocalProcessor : public BlockProcessor {
public:
    LocalProcessor(mpc::testhost::HostedPlugin& plugin, double sampleRate) : plugin_(plugin), sampleRate_(sampleRate) {}
    std::int32_t inputCount() const override;
    std::int32_t outputCount() const override;
    bool process(std::int64_t start, std::int32_t frames, const std::vector<BlockEvent>& events, float** inputs,
                 float** outputs, std::int64_t& cpuNanoseconds, std::string& error) override;

private:
    mpc::testhost::HostedPlugin& plugin_;
    double sampleRate_;
    mpc::testhost::HostEventList list_;
};

// Called after each block with the outputs (channel pointers), the block's
// frame count, its start and its CPU time; false ends the render.
using BlockSink = std::function<bool(float* const* outputs, std::int32_t frames, std::int64_t start,
                                     std::int64_t cpuNanoseconds, std::string& error)>;

// The job through the processor. Input channel i takes the file's channel
// i modulo its channel count; past the file's end the inputs are silent.
[[nodiscard]] bool runRender(const RenderJob& job, BlockProcessor& processor, const BlockSink& sink,
                             std::string& error);

}  // namespace vesk::host
