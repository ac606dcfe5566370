// Program and bank files on any bytes: a refusal says why, and what is read
// is written back to bytes that read as the same record (the values bit for
// bit, NaN included).
#include <cstring>
#include <string>
#include <vector>

#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzTargets.h"
#include "tools/host/PresetFile.h"

namespace vesk::fuzz {

namespace {

// Comparing bytes rather than floats lets a NaN equal itself and tells -0.0 from 0.0. Empty
// vectors are answered first, since their data() may be null, which memcmp must not be given even
// for zero bytes.
bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

bool samePrograms(const host::ProgramRecord& a, const host::ProgramRecord& b) {
    return a.pluginId == b.pluginId && a.pluginVersion == b.pluginVersion && a.name == b.name && a.opaque == b.opaque &&
           sameBits(a.values, b.values) && a.chunk == b.chunk;
}

}  // namespace

int presetFileTarget(const std::uint8_t* data, std::size_t size) {
    std::string error;
    host::ProgramRecord program;
    // Kept until the end, where the answer of presetKind() is held against it.
    const bool programRead = host::readProgramFile(data, size, program, error);
    if (programRead) {
        FUZZ_CHECK(program.name.size() < host::kProgramNameBytes);
        // A count claimed in the input must not yield more than the input can hold: with four
        // bytes to a float, 40 bytes allow at most 10 values.
        FUZZ_CHECK(program.values.size() * 4 <= size && program.chunk.size() <= size);
        const std::vector<std::uint8_t> written = host::writeProgramFile(program);
        host::ProgramRecord again;
        FUZZ_CHECK(host::readProgramFile(written.data(), written.size(), again, error));
        FUZZ_CHECK(samePrograms(program, again));
    } else {
        FUZZ_CHECK(!error.empty());
    }

    // The program reader may have left its own message here, and the check on a refused bank would
    // then pass on that old text.
    error.clear();
    host::BankRecord bank;
    const bool bankRead = host::readBankFile(data, size, bank, error);
    if (bankRead) {
        // An opaque bank is let off this comparison of list and count.
        FUZZ_CHECK(bank.opaque || bank.programs.size() == static_cast<std::size_t>(bank.programCount));
        FUZZ_CHECK(bank.programs.size() * 56 <= size && bank.chunk.size() <= size);
        const std::vector<std::uint8_t> written = host::writeBankFile(bank);
        host::BankRecord again;
        FUZZ_CHECK(host::readBankFile(written.data(), written.size(), again, error));
        // The equal list sizes checked here make the indexing of again.programs in the loop below
        // valid.
        FUZZ_CHECK(again.opaque == bank.opaque && again.pluginId == bank.pluginId &&
                   again.pluginVersion == bank.pluginVersion && again.programCount == bank.programCount &&
                   again.currentProgram == bank.currentProgram && again.chunk == bank.chunk &&
                   again.programs.size() == bank.programs.size());
        for (std::size_t i = 0; i < bank.programs.size(); ++i)
            FUZZ_CHECK(samePrograms(bank.programs[i], again.programs[i]));
    } else {
        FUZZ_CHECK(!error.empty());
    }

    host::PresetKind kind = host::PresetKind::program;
    const bool known = host::presetKind(data, size, kind);
    // This holds one way: what a reader accepts must be recognised as its kind, while recognised
    // bytes may still be refused. As kind has one value, the two checks together also rule out
    // input that reads as both a program and a bank.
    FUZZ_CHECK(!programRead || (known && kind == host::PresetKind::program));
    FUZZ_CHECK(!bankRead || (known && kind == host::PresetKind::bank));
    return 0;
}

}  // namespace vesk::fuzz
