/*
 * Turns program and bank records into the bytes of .fxp and .fxb files and back. Writing appends
 * the fields in file order, leaves the size field zero and fills it in once the record is
 * complete. A bank of values contains whole program records, so the same routines write and read a
 * program on its own and inside a bank. Reading checks the magic, the kind and the room left
 * before it takes any field, and reports how many bytes a program used so that the bank reader can
 * find the next one. The stored size field is not consulted; the limits come from the bytes at
 * hand.
 */
#include "tools/host/PresetFile.h"

#include <algorithm>
#include <cstring>

#include "tools/host/FileNames.h"

namespace vesk::host {

namespace {

// Seven fields of 4 bytes, then the 28 bytes of the name.
constexpr std::size_t kProgramHeaderBytes = 56;
// The same seven fields, then the 128 reserved bytes, the first four of which hold the current
// program in version 2.
constexpr std::size_t kBankHeaderBytes = 156;
constexpr std::size_t kBankReservedBytes = 128;

// Highest byte first, whatever the machine's own order: 258 is written as 00 00 01 02.
void appendBe32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void appendMagic(std::vector<std::uint8_t>& out, const char* magic) { out.insert(out.end(), magic, magic + 4); }

// Each byte is widened to 32 unsigned bits before the shift; left as a plain int, a first byte of
// 0x80 or more would be shifted into the sign. The caller makes sure that four bytes are there.
std::uint32_t readBe32(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

std::int32_t readBeInt(const std::uint8_t* p) { return static_cast<std::int32_t>(readBe32(p)); }

bool isMagic(const std::uint8_t* p, const char* magic) { return std::memcmp(p, magic, 4) == 0; }

// The byte count after the size field, written once the record is complete.
void closeRecord(std::vector<std::uint8_t>& out, std::size_t start) {
    // The 8 bytes left out are the magic and the size field itself. A program with two values
    // takes 56 + 8 = 64 bytes, so its field says 56.
    const auto size = static_cast<std::uint32_t>(out.size() - start - 8);
    for (int i = 0; i < 4; ++i)
        out[start + 4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
}

void appendChunk(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& chunk) {
    appendBe32(out, static_cast<std::uint32_t>(chunk.size()));
    out.insert(out.end(), chunk.begin(), chunk.end());
}

// Appends one complete program record. It may follow others in a bank, so its start is remembered
// and the size is counted from there, not from the front of the vector.
void appendProgram(std::vector<std::uint8_t>& out, const ProgramRecord& program) {
    const std::size_t start = out.size();
    appendMagic(out, "CcnK");
    // Holds the place of the size until closeRecord knows it.
    appendBe32(out, 0);
    appendMagic(out, program.opaque ? "FPCh" : "FxCk");
    appendBe32(out, 1);
    appendBe32(out, static_cast<std::uint32_t>(program.pluginId));
    appendBe32(out, static_cast<std::uint32_t>(program.pluginVersion));
    appendBe32(out, static_cast<std::uint32_t>(program.values.size()));
    char name[kProgramNameBytes] = {};
    // At most 27 bytes are copied into the zeroed field, so the text is always followed by a NUL;
    // a longer name is cut there.
    std::memcpy(name, program.name.data(), std::min(program.name.size(), kProgramNameBytes - 1));
    out.insert(out.end(), name, name + kProgramNameBytes);
    if (program.opaque) {
        appendChunk(out, program.chunk);
    } else {
        for (const float value : program.values) {
            std::uint32_t bits = 0;
            // The float's bits are copied into an integer so that they get the same byte order as
            // every other number: 1.0 is 0x3F800000 and is written as 3F 80 00 00.
            std::memcpy(&bits, &value, sizeof bits);
            appendBe32(out, bits);
        }
    }
    closeRecord(out, start);
}

// A chunk's size field and bytes at `at`; `used` is where the record ends.
bool readChunk(const std::uint8_t* data, std::size_t size, std::size_t at, std::vector<std::uint8_t>& chunk,
               std::size_t& used, std::string& error) {
    // The subtraction relies on the caller having checked that the header, and so the offset, lies
    // within the size; otherwise it would wrap to a huge number.
    if (size - at < 4) {
        error = "it ends before its chunk's size";
        return false;
    }
    const std::uint32_t chunkSize = readBe32(data + at);
    // Compared with what is left instead of adding to the offset, so a huge claimed size cannot
    // overflow the sum. With 100 bytes and the size field at 56, 40 bytes remain: a chunk of 40 is
    // read and one of 41 is refused.
    if (chunkSize > size - at - 4) {
        error =
            "its chunk of " + std::to_string(chunkSize) + " bytes is cut off after " + std::to_string(size - at - 4);
        return false;
    }
    chunk.assign(data + at + 4, data + at + 4 + chunkSize);
    used = at + 4 + chunkSize;
    return true;
}

// Reads the program record at the start of the data. The size is everything from there to the end
// of the file, which in a bank includes the programs that follow.
bool readProgram(const std::uint8_t* data, std::size_t size, ProgramRecord& program, std::size_t& used,
                 std::string& error) {
    // Twelve bytes reach just past the second magic, enough to tell what the file is. The full
    // header is checked later, so a short but genuine program file is reported as cut off and not
    // as something else.
    if (size < 12 || !isMagic(data, "CcnK")) {
        error = "it is no VST program file (no 'CcnK' header)";
        return false;
    }
    const bool values = isMagic(data + 8, "FxCk");
    if (!values && !isMagic(data + 8, "FPCh")) {
        error = isMagic(data + 8, "FxBk") || isMagic(data + 8, "FBCh") ? "it holds a bank, not a program"
                                                                       : "it is no VST program file";
        return false;
    }
    if (size < kProgramHeaderBytes) {
        error = "it ends inside its header";
        return false;
    }
    // Clears what the caller's record held before; the values below are appended and would
    // otherwise follow the old ones.
    program = ProgramRecord{};
    program.opaque = !values;
    program.pluginId = readBeInt(data + 16);
    program.pluginVersion = readBeInt(data + 20);
    const char* name = reinterpret_cast<const char*>(data + 28);
    // The length is bounded because a name may fill all 28 bytes without a NUL.
    program.name.assign(name, strnlen(name, kProgramNameBytes));
    const std::uint32_t count = readBe32(data + 24);
    if (program.opaque) return readChunk(data, size, kProgramHeaderBytes, program.chunk, used, error);
    // Dividing the room by 4 avoids the overflow that multiplying a damaged count could cause. In
    // a file of 64 bytes there is room for (64 - 56) / 4 = 2 values.
    if (count > (size - kProgramHeaderBytes) / 4) {
        error = "its " + std::to_string(count) + " parameter values are cut off";
        return false;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t bits = readBe32(data + kProgramHeaderBytes + 4 * i);
        float value = 0.0f;
        std::memcpy(&value, &bits, sizeof value);
        program.values.push_back(value);
    }
    used = kProgramHeaderBytes + 4 * static_cast<std::size_t>(count);
    return true;
}

}  // namespace

std::vector<std::uint8_t> writeProgramFile(const ProgramRecord& program) {
    std::vector<std::uint8_t> out;
    appendProgram(out, program);
    return out;
}

std::vector<std::uint8_t> writeBankFile(const BankRecord& bank) {
    std::vector<std::uint8_t> out;
    appendMagic(out, "CcnK");
    appendBe32(out, 0);
    appendMagic(out, bank.opaque ? "FBCh" : "FxBk");
    appendBe32(out, 2);
    appendBe32(out, static_cast<std::uint32_t>(bank.pluginId));
    appendBe32(out, static_cast<std::uint32_t>(bank.pluginVersion));
    // A bank of values counts the records it really has; an opaque bank has none to count and
    // passes on the number the plug-in declared.
    appendBe32(out, static_cast<std::uint32_t>(bank.opaque ? bank.programCount
                                                           : static_cast<std::int32_t>(bank.programs.size())));
    appendBe32(out, static_cast<std::uint32_t>(bank.currentProgram));
    // The current program just written took the first 4 of the 128 bytes; the other 124 are zero
    // and bring the header to 156.
    out.insert(out.end(), kBankReservedBytes - 4, 0);
    if (bank.opaque) {
        appendChunk(out, bank.chunk);
    } else {
        for (const ProgramRecord& program : bank.programs) appendProgram(out, program);
    }
    closeRecord(out, 0);
    return out;
}

bool presetFileKind(const std::string& path, PresetKind& kind) {
    const std::string extension = lowerExtension(path);
    if (extension != "fxp" && extension != "fxb") return false;
    kind = extension == "fxp" ? PresetKind::program : PresetKind::bank;
    return true;
}

// Looks at the two magics only, so a true answer says which reader to use, not that the rest of
// the file can be read. The kind is left as it was when the answer is false.
bool presetKind(const std::uint8_t* data, std::size_t size, PresetKind& kind) {
    if (size < 12 || !isMagic(data, "CcnK")) return false;
    if (isMagic(data + 8, "FxCk") || isMagic(data + 8, "FPCh")) {
        kind = PresetKind::program;
        return true;
    }
    if (isMagic(data + 8, "FxBk") || isMagic(data + 8, "FBCh")) {
        kind = PresetKind::bank;
        return true;
    }
    return false;
}

bool readProgramFile(const std::uint8_t* data, std::size_t size, ProgramRecord& program, std::string& error) {
    std::size_t used = 0;
    return readProgram(data, size, program, used, error);
}

bool readBankFile(const std::uint8_t* data, std::size_t size, BankRecord& bank, std::string& error) {
    if (size < 12 || !isMagic(data, "CcnK")) {
        error = "it is no VST bank file (no 'CcnK' header)";
        return false;
    }
    const bool programs = isMagic(data + 8, "FxBk");
    if (!programs && !isMagic(data + 8, "FBCh")) {
        error = isMagic(data + 8, "FxCk") || isMagic(data + 8, "FPCh") ? "it holds a program, not a bank"
                                                                       : "it is no VST bank file";
        return false;
    }
    if (size < kBankHeaderBytes) {
        error = "it ends inside its header";
        return false;
    }
    bank = BankRecord{};
    bank.opaque = !programs;
    bank.pluginId = readBeInt(data + 16);
    bank.pluginVersion = readBeInt(data + 20);
    const std::uint32_t count = readBe32(data + 24);
    // In version 1 these bytes are reserved, so the current program stays 0. The number is taken
    // as it stands; whoever applies the bank has to check it against the programs.
    if (readBeInt(data + 12) >= 2) bank.currentProgram = readBeInt(data + 28);
    std::size_t used = 0;
    if (bank.opaque) {
        // The count goes into a signed 32-bit field, where anything larger would turn negative.
        if (count > 0x7FFFFFFFu) {
            error = "it claims " + std::to_string(count) + " programs";
            return false;
        }
        bank.programCount = static_cast<std::int32_t>(count);
        return readChunk(data, size, kBankHeaderBytes, bank.chunk, used, error);
    }
    // Each program needs at least its 56-byte header, so a file of 268 bytes can hold at most (268
    // - 156) / 56 = 2. This stops an absurd count early; the reader of each record still checks
    // its exact length.
    if (count > (size - kBankHeaderBytes) / kProgramHeaderBytes) {
        error = "its " + std::to_string(count) + " programs are cut off";
        return false;
    }
    std::size_t at = kBankHeaderBytes;
    for (std::uint32_t i = 0; i < count; ++i) {
        ProgramRecord program;
        // Each record is limited to the bytes from its own start on. The reason is prefixed with
        // the program's number, counted from 1 for the reader.
        if (!readProgram(data + at, size - at, program, used, error)) {
            error = "program " + std::to_string(i + 1) + ": " + error;
            return false;
        }
        if (program.opaque) {
            error = "program " + std::to_string(i + 1) + " holds a chunk, which a bank of programs cannot";
            return false;
        }
        bank.programs.push_back(std::move(program));
        // Records differ in length with their number of values, so the next one begins where this
        // one reported its end.
        at += used;
    }
    bank.programCount = static_cast<std::int32_t>(count);
    return true;
}

}  // namespace vesk::host
