#pragma once
// The words of render and compare: the files, then any of "tail SECONDS",
// "block FRAMES", "rate HZ" and (compare) "tolerance NUMBER", in any order.
#include <cstdint>
#include <string>
#include <vector>

namespace vesk::host {

struct RenderRequest {
    std::vector<std::string> files;
    double tail = -1.0;       // seconds after the input; < 0: the default
    std::int32_t block = 0;   // 0: the session's
    double rate = 0.0;        // 0: the input file's, or the session's
    double tolerance = -1.0;  // < 0: the default
};

// A sample rate as the commands say it: "44100 Hz".
std::string rateText(double sampleRate);

[[nodiscard]] bool parseRenderRequest(const std::string& arguments, bool withTolerance, RenderRequest& request,
                                      std::string& error);

}  // namespace vesk::host
