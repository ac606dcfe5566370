// Program and bank files: the bytes other hosts read, laid out here field by
// field; what is written reads back the same; damaged files are refused
// with the reason.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tools/host/PresetFile.h"

namespace vesk::host {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The expected bytes, built independently of the writer.
struct Layout {
    Bytes bytes;
    void text(const std::string& t) { bytes.insert(bytes.end(), t.begin(), t.end()); }
    // Writes the highest byte first whatever the machine's own byte order: 1203 becomes 00 00 04
    // B3.
    void be32(std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(v >> shift));
    }
    void zeros(std::size_t n) { bytes.insert(bytes.end(), n, 0); }
    // Fills a fixed field of 28 bytes: "Tidewater" takes 9 and gets 19 zeros. The text must not be
    // longer than 28, since the subtraction is unsigned.
    void name(const std::string& t) {
        text(t);
        zeros(28 - t.size());
    }
};

constexpr std::int32_t kId = ('K' << 24) | ('w' << 16) | ('n' << 8) | 'z';

TEST(PresetFile, AProgramOfValuesIsLaidOutBigEndianFieldByField) {
    ProgramRecord program;
    program.pluginId = kId;
    program.pluginVersion = 1203;
    program.name = "Tidewater";
    program.values = {0.25f, 1.0f};
    Layout expected;
    expected.text("CcnK");
    expected.be32(48 + 8);  // everything after the size field: 48 header bytes and two values
    expected.text("FxCk");
    expected.be32(1);
    expected.be32(static_cast<std::uint32_t>(kId));
    expected.be32(1203);
    expected.be32(2);
    expected.name("Tidewater");
    expected.be32(0x3E800000u);  // 0.25f
    expected.be32(0x3F800000u);  // 1.0f
    EXPECT_EQ(writeProgramFile(program), expected.bytes);

    // The same record is written again as a chunk; ID, version and name stay, so the two layouts
    // differ just in size, kind, count and data.
    program.opaque = true;
    program.values.clear();
    program.chunk = {9, 8, 7};
    Layout chunk;
    chunk.text("CcnK");
    // 48 header bytes, 4 for the chunk's own length and 3 of data make 55.
    chunk.be32(48 + 4 + 3);
    chunk.text("FPCh");
    chunk.be32(1);
    chunk.be32(static_cast<std::uint32_t>(kId));
    chunk.be32(1203);
    // A chunk program states no parameter values, so its count is 0.
    chunk.be32(0);
    chunk.name("Tidewater");
    chunk.be32(3);
    chunk.bytes.insert(chunk.bytes.end(), {9, 8, 7});
    EXPECT_EQ(writeProgramFile(program), chunk.bytes);
}

TEST(PresetFile, ABankCarriesItsCurrentProgramAndItsProgramsInOrder) {
    BankRecord bank;
    bank.pluginId = kId;
    bank.pluginVersion = 3;
    bank.currentProgram = 1;
    for (const char* name : {"Low Fog", "High Tide"}) {
        ProgramRecord program;
        program.pluginId = kId;
        program.pluginVersion = 3;
        program.name = name;
        program.values = {0.5f};
        bank.programs.push_back(program);
    }
    // bank.programCount was not set: for a bank of programs the count written comes from the list
    // itself.
    const Bytes written = writeBankFile(bank);
    Layout expected;
    expected.text("CcnK");
    // The bank header after the size field is 148 bytes, six fields of 4 and 124 reserved. Each
    // program adds 60: 8 for magic and size, 48 of header and 4 for its one value. The sum is 268.
    expected.be32(static_cast<std::uint32_t>(148 + 2 * 60));
    expected.text("FxBk");
    expected.be32(2);
    expected.be32(static_cast<std::uint32_t>(kId));
    expected.be32(3);
    expected.be32(2);
    expected.be32(1);  // the current program
    expected.zeros(124);
    for (const char* name : {"Low Fog", "High Tide"}) {
        expected.text("CcnK");
        expected.be32(52);
        expected.text("FxCk");
        expected.be32(1);
        expected.be32(static_cast<std::uint32_t>(kId));
        expected.be32(3);
        expected.be32(1);
        expected.name(name);
        expected.be32(0x3F000000u);  // 0.5f
    }
    EXPECT_EQ(written, expected.bytes);

    BankRecord back;
    std::string error;
    ASSERT_TRUE(readBankFile(written.data(), written.size(), back, error)) << error;
    EXPECT_EQ(back.currentProgram, 1);
    EXPECT_EQ(back.programCount, 2);
    ASSERT_EQ(back.programs.size(), 2u);
    EXPECT_EQ(back.programs[1].name, "High Tide");
    EXPECT_EQ(back.programs[1].values, std::vector<float>{0.5f});

    // A version 1 bank has no current program: the reserved bytes are not one.
    Bytes version1 = written;
    // Byte 15 is the low byte of the big-endian version field at 12 to 15, so this turns 2 into 1
    // and leaves the stored current program at 1. As back still holds 1 from the first read, the 0
    // below shows that the reader resets it.
    version1[15] = 1;
    ASSERT_TRUE(readBankFile(version1.data(), version1.size(), back, error)) << error;
    EXPECT_EQ(back.currentProgram, 0);
}

TEST(PresetFile, ChunksAndLongNamesComeBackAsWritten) {
    ProgramRecord program;
    program.pluginId = kId;
    program.opaque = true;
    program.name = std::string(40, 'n');
    // 300 bytes run through all 256 values and on to 43, so zeros inside the chunk and a length
    // above one byte are both covered.
    for (int i = 0; i < 300; ++i) program.chunk.push_back(static_cast<std::uint8_t>(i));
    const Bytes written = writeProgramFile(program);
    ProgramRecord back;
    std::string error;
    ASSERT_TRUE(readProgramFile(written.data(), written.size(), back, error)) << error;
    EXPECT_TRUE(back.opaque);
    EXPECT_EQ(back.chunk, program.chunk);
    EXPECT_EQ(back.name, std::string(27, 'n'));  // the field keeps room for its NUL

    BankRecord bank;
    bank.pluginId = kId;
    bank.opaque = true;
    // An opaque bank has no list of programs to count, so the number must be given.
    bank.programCount = 16;
    bank.chunk = {1, 2, 3, 4};
    const Bytes bankBytes = writeBankFile(bank);
    BankRecord bankBack;
    ASSERT_TRUE(readBankFile(bankBytes.data(), bankBytes.size(), bankBack, error)) << error;
    EXPECT_TRUE(bankBack.opaque);
    EXPECT_EQ(bankBack.programCount, 16);
    EXPECT_EQ(bankBack.chunk, bank.chunk);

    // Starts as the wrong answer, so the check below fails unless presetKind sets it.
    PresetKind kind = PresetKind::bank;
    ASSERT_TRUE(presetKind(written.data(), written.size(), kind));
    EXPECT_EQ(kind, PresetKind::program);
    ASSERT_TRUE(presetKind(bankBytes.data(), bankBytes.size(), kind));
    EXPECT_EQ(kind, PresetKind::bank);
    ASSERT_TRUE(presetFileKind("/x/Lead.FXB", kind));
    EXPECT_EQ(kind, PresetKind::bank);
    // The extension needs its dot: a file merely called "fxp" has no kind.
    EXPECT_FALSE(presetFileKind("/x/fxp", kind));
    EXPECT_FALSE(presetFileKind("lead.state", kind));
}

struct Damage {
    const char* what;
    bool bank;         // read as a bank
    std::size_t keep;  // bytes kept of the file (0: all)
    std::size_t at;    // a byte changed (0: none)
    // Works together with at: 0 with an at set writes 'Q', and a value with at 0 changes the
    // file's first byte.
    std::uint8_t value;
    const char* reason;
};

TEST(PresetFile, DamagedFilesAreRefusedWithTheReason) {
    ProgramRecord program;
    program.pluginId = kId;
    program.values = {0.1f, 0.2f, 0.3f};
    const Bytes values = writeProgramFile(program);
    program.opaque = true;
    program.chunk = Bytes(20, 5);
    // Being opaque, the program is written without its three values: 60 bytes up to the data, then
    // 20 of chunk. Kept to 70 bytes, 10 of the 20 remain.
    const Bytes chunk = writeProgramFile(program);
    BankRecord bank;
    bank.pluginId = kId;
    // Back to values, so each program in the bank takes 56 + 3 * 4 = 68 bytes.
    program.opaque = false;
    bank.programs = {program, program};
    const Bytes bankBytes = writeBankFile(bank);

    // Offsets follow the layout above. Byte 24 is the top of the count, so 0x40 there turns 3 into
    // 0x40000003, or 1073741827. In a bank the first program starts at 156 and the second at 224;
    // keeping 60 bytes of the second leaves one of its three values.
    const Damage cases[] = {
        {"values cut off", false, 60, 0, 0, "its 3 parameter values are cut off"},
        {"header cut off", false, 20, 0, 0, "it ends inside its header"},
        {"other magic", false, 0, 0, 'X', "it is no VST program file (no 'CcnK' header)"},
        {"a bank read as a program", false, 0, 0, 0, "it holds a bank, not a program"},
        {"unknown kind", false, 0, 8, 'Z', "it is no VST program file"},
        {"a count it cannot hold", false, 0, 24, 0x40, "its 1073741827 parameter values are cut off"},
        {"chunk cut off", false, 70, 0, 0, "its chunk of 20 bytes is cut off after 10"},
        {"a program read as a bank", true, 0, 0, 0, "it holds a program, not a bank"},
        {"bank cut inside its second program", true, 156 + 68 + 60, 0, 0,
         "program 2: its 3 parameter values are cut off"},
        {"bank claims more programs than it holds", true, 0, 27, 9, "its 9 programs are cut off"},
        {"bank of programs holding a chunk", true, 0, 156 + 8, 0, "program 1: it is no VST program file"},
    };
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.what);
        // The description also chooses the bytes, so its wording matters: "chunk cut" takes the
        // chunk program, "bank" takes the bank, and the rest take the program of values. "a
        // program read as a bank" is excepted because it needs a program's bytes. A new row must
        // fit these rules.
        const bool usesChunk = std::string(c.what).find("chunk cut") != std::string::npos;
        const bool isBank =
            std::string(c.what).find("bank") != std::string::npos && std::string(c.what) != "a program read as a bank";
        Bytes bytes = isBank ? bankBytes : usesChunk ? chunk : values;
        // The cut comes before the byte is changed, so a row using both needs at below keep.
        if (c.keep != 0) bytes.resize(c.keep);
        if (c.at != 0 || c.value != 0) bytes[c.at] = c.value == 0 ? 'Q' : c.value;
        if (c.at == 0 && c.value != 0) bytes[0] = c.value;
        std::string error;
        bool read = false;
        if (c.bank) {
            BankRecord record;
            read = readBankFile(bytes.data(), bytes.size(), record, error);
        } else {
            ProgramRecord record;
            read = readProgramFile(bytes.data(), bytes.size(), record, error);
        }
        EXPECT_FALSE(read);
        // The full text is compared, including the number of the failing program, which counts
        // from 1.
        EXPECT_EQ(error, c.reason);
    }

    // A bank's program that holds a chunk where values belong.
    Bytes mixed = bankBytes;
    // Offset 8 within the first program is its kind. Unlike the 'Q' in the table, "FPCh" is a kind
    // the reader knows, yet not one allowed inside a bank of values.
    std::memcpy(mixed.data() + 156 + 8, "FPCh", 4);
    BankRecord record;
    std::string error;
    EXPECT_FALSE(readBankFile(mixed.data(), mixed.size(), record, error));
    EXPECT_NE(error.find("program 1"), std::string::npos) << error;
}

}  // namespace
}  // namespace vesk::host
