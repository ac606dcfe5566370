/*
 * Allocates one equally long vector per channel and keeps a parallel array of their data pointers,
 * which stays valid because the vectors are never resized after construction.
 */
#pragma once
// Channel buffers for processReplacing: owned sample memory and the pointer
// array the host call takes.
#include <cstdint>
#include <vector>

namespace mpc::testhost {

class AudioBuffers {
public:
    AudioBuffers(std::int32_t channels, std::int32_t frames, float fill = 0.0f)
        : samples_(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(frames), fill)) {
        // Runs once samples_ has its final size; growing it or a channel later would leave these
        // pointers dangling.
        for (std::vector<float>& channel : samples_) pointers_.push_back(channel.data());
    }

    float** pointers() { return pointers_.empty() ? nullptr : pointers_.data(); }
    // The index is not checked and must lie in 0 to channelCount() - 1.
    float* channel(std::int32_t index) { return samples_[static_cast<std::size_t>(index)].data(); }
    const std::vector<float>& samples(std::int32_t index) const { return samples_[static_cast<std::size_t>(index)]; }
    std::int32_t channelCount() const { return static_cast<std::int32_t>(samples_.size()); }
    std::int32_t frameCount() const { return samples_.empty() ? 0 : static_cast<std::int32_t>(samples_[0].size()); }

    // Assigning the current size reuses the storage, so pointers already handed out still hold.
    void fill(float value) {
        for (std::vector<float>& channel : samples_) channel.assign(channel.size(), value);
    }

private:
    std::vector<std::vector<float>> samples_;
    std::vector<float*> pointers_;
};

}  // namespace mpc::testhost
