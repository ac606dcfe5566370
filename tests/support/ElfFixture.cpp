/*
 * Builds small little-endian ELF images in memory, with headers and an optional note but no real
 * machine code. elfFile() appends the parts in order and goes back to fill in header fields once
 * their values are known. hubNoteText() formats text that can serve as the note's content.
 */
#include "tests/support/ElfFixture.h"

namespace vesk::test {

namespace {

// Writes the lowest byte first, so 0x1234 in two bytes becomes 34 12. The string grows with zeros
// when needed, so writing at out.size() appends.
void put(std::string& out, std::size_t offset, std::uint64_t value, int width) {
    if (out.size() < offset + static_cast<std::size_t>(width)) out.resize(offset + static_cast<std::size_t>(width), '\0');
    for (int i = 0; i < width; ++i) out[offset + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
}

void pad4(std::string& out) {
    while (out.size() % 4) out.push_back('\0');
}

}  // namespace

std::string elfFile(ElfMachine machine, const std::string& noteText, bool debugOnly) {
    const bool is64 = machine == ElfMachine::Arm64 || machine == ElfMachine::X86_64;
    const std::uint16_t number = machine == ElfMachine::Arm64 ? 183 : machine == ElfMachine::X86_64 ? 62 : 40;
    // Both 32-bit ARM kinds share machine number 40, so only these flags tell them apart.
    const std::uint32_t flags = machine == ElfMachine::Arm32HardFloat ? 0x05000400u
                                : machine == ElfMachine::Arm32SoftFloat ? 0x05000200u
                                                                        : 0u;
    const std::size_t headerSize = is64 ? 64 : 52;
    std::string out(headerSize, '\0');
    out.replace(0, 4, "\x7f" "ELF");
    out[4] = static_cast<char>(is64 ? 2 : 1);
    out[5] = 1;  // little-endian
    out[6] = 1;
    put(out, 16, 3, 2);  // ET_DYN
    put(out, 18, number, 2);
    put(out, 20, 1, 4);
    // Three earlier fields are 8 bytes wide in 64-bit files and 4 in 32-bit ones, which moves the
    // flags: 24 + 3 * 8 = 48 against 24 + 3 * 4 = 36.
    put(out, is64 ? 48 : 36, flags, 4);
    put(out, is64 ? 52 : 40, headerSize, 2);
    // Two segments: the code (PT_LOAD, executable) and the dynamic table (PT_DYNAMIC).
    const std::size_t segmentSize = is64 ? 56 : 32;
    const std::size_t codeOffset = headerSize + 2 * segmentSize;
    const std::uint64_t start = debugOnly ? 1048576 : codeOffset;  // a debug file's segments point past its end
    put(out, is64 ? 32 : 28, headerSize, is64 ? 8 : 4);
    put(out, is64 ? 54 : 42, segmentSize, 2);
    put(out, is64 ? 56 : 44, 2, 2);
    auto segment = [&](std::size_t index, std::uint32_t type, std::uint32_t access, std::uint64_t offset,
                       std::uint64_t size) {
        const std::size_t base = headerSize + index * segmentSize;
        put(out, base, type, 4);
        // The access flags follow the type in 64-bit entries but come near the end of 32-bit ones.
        put(out, base + (is64 ? 4 : 24), access, 4);
        put(out, base + (is64 ? 8 : 4), offset, is64 ? 8 : 4);
        put(out, base + (is64 ? 32 : 16), size, is64 ? 8 : 4);
    };
    segment(0, 1, 5, start, 9);      // PT_LOAD, read and execute: "some code"
    segment(1, 2, 6, start + 4, 4);  // PT_DYNAMIC
    out += "some code";
    pad4(out);
    // Without a note there is no section table, and the header's section fields stay zero.
    if (noteText.empty()) return out;

    // The note, then the section names, then the section table: null, note, names.
    const std::size_t noteOffset = out.size();
    // The name size is 5, "Vesk" and its null, although the name is padded to 8 bytes below. The
    // text size also counts its null but not its padding: 10 characters give 11 here and take up
    // 12.
    put(out, out.size(), 5, 4);
    put(out, out.size(), noteText.size() + 1, 4);
    put(out, out.size(), 1, 4);
    out += std::string("Vesk\0\0\0\0", 8);
    out += noteText;
    out.push_back('\0');
    pad4(out);
    const std::size_t noteSize = out.size() - noteOffset;
    const std::size_t namesOffset = out.size();
    // The explicit length keeps the embedded nulls. The first name starts at 1 and the second at 1
    // + 14 + 1 = 16, the offsets passed to section() below.
    const std::string names = std::string("\0.note.vesk.hub\0.shstrtab\0", 26);
    out += names;
    pad4(out);
    const std::size_t tableOffset = out.size();
    const std::size_t entrySize = is64 ? 64 : 40;
    // Entry 0 stays all zero, as ELF requires of the first section.
    out.resize(tableOffset + 3 * entrySize, '\0');
    auto section = [&](std::size_t index, std::uint32_t name, std::uint32_t type, std::size_t offset,
                       std::size_t size) {
        const std::size_t base = tableOffset + index * entrySize;
        put(out, base, name, 4);
        put(out, base + 4, type, 4);
        put(out, base + (is64 ? 24 : 16), offset, is64 ? 8 : 4);
        put(out, base + (is64 ? 32 : 20), size, is64 ? 8 : 4);
    };
    section(1, 1, 7, noteOffset, noteSize);        // SHT_NOTE
    section(2, 16, 3, namesOffset, names.size());  // SHT_STRTAB
    put(out, is64 ? 40 : 32, tableOffset, is64 ? 8 : 4);
    put(out, is64 ? 58 : 46, entrySize, 2);
    put(out, is64 ? 60 : 48, 3, 2);
    // Index of the section that holds the names; it must match the section(2, ...) call above.
    put(out, is64 ? 62 : 50, 2, 2);
    return out;
}

std::string hubNoteText(const std::string& origin, const std::string& keyHex, const std::string& version,
                        const std::string& variant) {
    // Values go in unescaped, so a newline inside one would start a new line of the note.
    return "origin=" + origin + "\nkey=" + keyHex + "\nversion=" + version + "\nvariant=" + variant + "\n";
}

}  // namespace vesk::test
