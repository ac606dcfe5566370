// effString2Parameter with any text on every index (and the ones around
// them): the answer says whether the text named a list value or read as a
// finite number, values stay numbers in [0, 1], and every text the host gets
// back fits the buffer sizes it was promised.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzPlugin.h"
#include "tests/fuzz/FuzzTargets.h"

namespace vesk::fuzz {

namespace {

// Runs a text request on a buffer of guard bytes: at most limit characters
// and a NUL may be written.
std::intptr_t textRequest(HostedFuzzPlugin& host, std::int32_t opcode, std::int32_t index, std::size_t limit) {
    unsigned char buffer[512];
    std::memset(buffer, 0xa5, sizeof buffer);
    const std::intptr_t answer = host.dispatch(opcode, index, 0, buffer);
    const void* end = std::memchr(buffer, '\0', sizeof buffer);
    bool touched = false;
    for (std::size_t i = 0; i < sizeof buffer; ++i) touched = touched || buffer[i] != 0xa5;
    if (touched)
        FUZZ_CHECK(end != nullptr &&
                   static_cast<const unsigned char*>(end) - buffer <= static_cast<std::ptrdiff_t>(limit));
    for (std::size_t i = limit + 1; i < sizeof buffer; ++i) FUZZ_CHECK(buffer[i] == 0xa5);
    return answer;
}

}  // namespace

int stringToParameterTarget(const std::uint8_t* data, std::size_t size) {
    HostedFuzzPlugin host;
    FuzzPlugin& plugin = host.plugin;
    std::string text(reinterpret_cast<const char*>(data), size);
    plugin.extra = text;  // shown by the text parameter, NUL bytes and all
    text.push_back('\0');
    const char* cText = text.c_str();
    // Half the inputs meet a plug-in the host has turned on; before that, a
    // button's value stays at rest (the host would only be restoring it).
    const bool turnedOn = size % 2 == 1;
    if (turnedOn) FUZZ_CHECK(host.dispatch(vst2::effMainsChanged, 0, 1) == 0);

    for (std::int32_t index = -2; index <= plugin.parameterCount() + 1; ++index) {
        const bool valid = plugin.validIndex(index);
        const float before = plugin.normalisedValue(index);
        const int changesBefore = plugin.changes;
        const std::intptr_t answer = host.dispatch(vst2::effString2Parameter, index, 0, text.data());

        std::intptr_t expected = 0;
        std::size_t position = 0;
        if (valid) {
            const mpc::Parameter& parameter = plugin.parameter(index);
            if (parameter.kind == mpc::ParamKind::List) {
                while (position < parameter.values.size() && parameter.values[position] != cText) ++position;
                expected = position < parameter.values.size() ? 1 : 0;
            } else {
                char* end = nullptr;
                const double number = std::strtod(cText, &end);
                expected = end != cText && std::isfinite(number) ? 1 : 0;
            }
        }
        FUZZ_CHECK(answer == expected);
        const float after = plugin.normalisedValue(index);
        const bool refused = valid && !turnedOn && plugin.parameter(index).momentary;
        if (answer == 0 || refused) {
            FUZZ_CHECK(after == before && plugin.changes == changesBefore);
        } else {
            FUZZ_CHECK(after >= 0.0f && after <= 1.0f);
            FUZZ_CHECK(plugin.changes == changesBefore + 1);
            if (plugin.parameter(index).kind == mpc::ParamKind::List)
                FUZZ_CHECK(plugin.plainValue(index) == static_cast<float>(position));
        }

        textRequest(host, vst2::effGetParamDisplay, index, 31);
        textRequest(host, vst2::effGetParamName, index, 31);
        textRequest(host, vst2::effGetParamLabel, index, 31);
        FUZZ_CHECK(textRequest(host, vst2::effGetParameterProperties, index, 151) == (valid ? 1 : 0));
        textRequest(host, vst2::effGetProgramNameIndexed, index, 24);
        textRequest(host, vst2::effGetOutputProperties, index, 127);
        textRequest(host, vst2::effGetInputProperties, index, 127);
    }
    const std::intptr_t can = host.dispatch(vst2::effCanDo, 0, 0, text.data());
    FUZZ_CHECK(can == -1 || can == 0 || can == 1);
    return 0;
}

}  // namespace vesk::fuzz
