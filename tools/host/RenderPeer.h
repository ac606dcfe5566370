#pragma once
// A render in another vesk-host, usually the ARM build under qemu: this
// tool sends each block's MIDI messages and input samples, the other runs
// its build of the plug-in on them and answers the output samples and its
// CPU time. The other tool ("--render-peer") reads and writes no files, so
// builds without libsndfile and libsmf render too.
//
// The stream is a socket on the peer's descriptor 3, numbers in the byte
// order both ends share (they check it with the first word):
//   start:  u32 kPeerMagic, f64 rate, i32 block, u32 n, n bytes of a
//           program file (.fxp) with the state to render from
//   answer: u32 kPeerMagic, i32 inputs, i32 outputs, u32 n, n bytes of
//           error text (n = 0: started)
//   block:  i32 frames (-1: the end), i32 events, per event i32 delta and
//           4 bytes, then inputs * frames floats, channel after channel
//   answer: i64 CPU nanoseconds, then outputs * frames floats
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/host/OfflineRender.h"
#include "tools/host/PresetFile.h"

namespace vesk::host {

class HostSession;

constexpr std::uint32_t kPeerMagic = 0x566b5270;  // "VkRp"
constexpr int kPeerDescriptor = 3;

// Gives the plug-in the program's state: its chunk, or its values.
[[nodiscard]] bool applyProgramState(mpc::testhost::HostedPlugin& plugin, const ProgramRecord& program,
                                     std::string& error);

class RemoteProcessor : public BlockProcessor {
public:
    RemoteProcessor() = default;
    ~RemoteProcessor() override;
    RemoteProcessor(const RemoteProcessor&) = delete;
    RemoteProcessor& operator=(const RemoteProcessor&) = delete;

    // Runs the command (a vesk-host with --render-peer and its plug-in) and
    // starts its render. `name` names it in errors ("the arm64 build").
    [[nodiscard]] bool start(const std::vector<std::string>& command, const std::string& name, double sampleRate,
                             std::int32_t blockSize, const std::vector<std::uint8_t>& state, std::string& error);
    std::int32_t inputCount() const override { return inputs_; }
    std::int32_t outputCount() const override { return outputs_; }
    bool process(std::int64_t start, std::int32_t frames, const std::vector<BlockEvent>& events, float** inputs,
                 float** outputs, std::int64_t& cpuNanoseconds, std::string& error) override;
    // Ends the render and waits for the other tool; false when it failed.
    [[nodiscard]] bool finish(std::string& error);

private:
    bool failed(const std::string& what, std::string& error);
    int socket_ = -1;
    pid_t child_ = -1;
    std::string name_;
    std::int32_t inputs_ = 0;
    std::int32_t outputs_ = 0;
};

// The peer's side: serves one render on descriptor 3; false when it failed.
bool servePeerRender(HostSession& session, std::string& error);

}  // namespace vesk::host
