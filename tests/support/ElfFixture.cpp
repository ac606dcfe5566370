/*
 * Builds small little-endian ELF shared objects in memory, byte by byte, for 32-bit and 64-bit
 * machines. elfFile() lays down the header, reserves room for two program headers, adds a few
 * bytes of code and lets appendDynamic() append the linking tables; then it goes back to fill in
 * the program headers, whose sizes are known only by then. With a note text, a note section, the
 * section names and a section table follow. Offsets are taken from the string's current length, so
 * the order of the appends is the layout of the file.
 */
#include "tests/support/ElfFixture.h"

namespace vesk::test {

namespace {

// Writes the low width bytes of value, lowest first, and grows the string with zeros when it is
// too short. The same call therefore patches a field inside the file or, with offset out.size(),
// appends one: value 183 with width 2 gives the bytes b7 00.
void put(std::string& out, std::size_t offset, std::uint64_t value, int width) {
    if (out.size() < offset + static_cast<std::size_t>(width))
        out.resize(offset + static_cast<std::size_t>(width), '\0');
    for (int i = 0; i < width; ++i) out[offset + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
}

void pad4(std::string& out) {
    while (out.size() % 4) out.push_back('\0');
}

// The dynamic part of the file, appended to out: string table,
// symbols, hash table, version needs and the dynamic table, whose addresses
// are file offsets (the code segment starts at address 0 and offset 0).
// dynamicAt and dynamicSize give where the dynamic table is.
void appendDynamic(std::string& out, ElfMachine machine, bool is64, const ElfLinkage& linkage, std::size_t& dynamicAt,
                   std::size_t& dynamicSize) {
    // The oldest glibc symbol version of each architecture; it is always the first version listed,
    // and those of the linkage come after it.
    const std::string firstVersion = machine == ElfMachine::Arm64    ? "GLIBC_2.17"
                                     : machine == ElfMachine::X86_64 ? "GLIBC_2.2.5"
                                                                     : "GLIBC_2.4";
    std::vector<std::string> versions{firstVersion};
    versions.insert(versions.end(), linkage.versions.begin(), linkage.versions.end());
    // Offset 0 must be an empty string, because the null symbol's name points there.
    std::string strings(1, '\0');
    // Returns the offset of text within the table, not within the file. With "libc.so.6" added
    // first, it gets 1 and the next string 11.
    auto addString = [&](const std::string& text) {
        const std::size_t at = strings.size();
        strings += text;
        strings.push_back('\0');
        return at;
    };
    std::vector<std::size_t> neededNames, versionNames;
    for (const std::string& library : linkage.needed) neededNames.push_back(addString(library));
    for (const std::string& version : versions) versionNames.push_back(addString(version));
    const std::size_t importName = addString("memcpy");
    // Added for every kind of entry, so with ElfEntry::Missing the name is still in the string
    // table although no symbol refers to it.
    const std::size_t entryName = addString("VSTPluginMain");

    const auto align = [&out](std::size_t to) {
        while (out.size() % to) out.push_back('\0');
    };
    align(8);
    const std::size_t stringsAt = out.size();
    // The table is copied here, so every name has to be added before this line.
    out += strings;
    align(8);

    // Symbols: the null one, an import, then VSTPluginMain unless missing.
    const bool hasEntry = linkage.entry != ElfEntry::Missing;
    const std::size_t symbolSize = is64 ? 24 : 16;
    const std::size_t symbolCount = hasEntry ? 3 : 2;
    const std::size_t symbolsAt = out.size();
    // The two classes order the fields differently: 64-bit symbols have info, visibility and
    // section before the value, 32-bit ones have value and size first. put() fills the gaps with
    // zeros until the later writes reach them.
    auto symbol = [&](std::size_t name, std::uint8_t info, std::uint16_t section, std::uint64_t value) {
        const std::size_t base = out.size();
        put(out, base, name, 4);
        put(out, base + (is64 ? 4 : 12), info, 1);
        put(out, base + (is64 ? 5 : 13), 0, 1);  // default visibility
        put(out, base + (is64 ? 6 : 14), section, 2);
        put(out, base + (is64 ? 8 : 4), value, is64 ? 8 : 4);
        put(out, base + (is64 ? 16 : 8), 9, is64 ? 8 : 4);
        out.resize(base + symbolSize, '\0');
    };
    symbol(0, 0, 0, 0);
    symbol(importName, 0x12, 0, 0);                                            // global function, undefined
    // The high half of the byte is the binding (1 global, 0 local), the low half the type (1
    // object, 2 function).
    const std::uint8_t entryInfo = linkage.entry == ElfEntry::Object  ? 0x11   // global object
                                   : linkage.entry == ElfEntry::Local ? 0x02   // local function
                                                                      : 0x12;  // global function
    // Section 0 with value 0 makes the symbol undefined, an import like memcpy; any other section
    // index makes it a definition.
    if (hasEntry)
        symbol(entryName, entryInfo, linkage.entry == ElfEntry::Undefined ? 0 : 1,
               linkage.entry == ElfEntry::Undefined ? 0 : 0x100);

    // A hash table of one bucket.
    align(8);
    const std::size_t hashAt = out.size();
    if (linkage.gnuHash) {
        put(out, out.size(), 1, 4);                               // buckets
        put(out, out.size(), 2, 4);                               // the first hashed symbol: VSTPluginMain
        put(out, out.size(), 1, 4);                               // bloom words
        put(out, out.size(), 6, 4);                               // bloom shift
        put(out, out.size(), ~0ull, is64 ? 8 : 4);                // a bloom filter that lets everything through
        // Bucket 0 means an empty bucket, so without the entry symbol a lookup ends here and no
        // chain is written.
        put(out, out.size(), hasEntry ? 2 : 0, 4);                // the bucket
        if (hasEntry) put(out, out.size(), 0x0b5c83a9u | 1u, 4);  // its chain ends at once
    } else {
        put(out, out.size(), 1, 4);            // buckets
        put(out, out.size(), symbolCount, 4);  // chain entries: the symbol count
        // The bucket starts at the last symbol and each chain entry leads to the one before. With
        // three symbols the bucket is 2 and the chain 0, 0, 1, so a lookup visits 2, then 1, and
        // stops at 0.
        put(out, out.size(), symbolCount - 1, 4);
        for (std::size_t i = 0; i < symbolCount; ++i) put(out, out.size(), i == 0 ? 0 : i - 1, 4);
    }

    // One library's version needs: the first one needed.
    align(8);
    const std::size_t versionsAt = out.size();
    // The record must name a library, and neededNames[0] exists only when one is needed. Without
    // libraries, the versions appear in the string table alone.
    const bool hasVersions = !linkage.needed.empty();
    if (hasVersions) {
        put(out, out.size(), 1, 2);                // vn_version
        put(out, out.size(), versions.size(), 2);  // vn_cnt
        put(out, out.size(), neededNames[0], 4);   // vn_file
        // The record itself is 16 bytes long, so its first version entry follows directly.
        put(out, out.size(), 16, 4);               // vn_aux
        put(out, out.size(), 0, 4);                // vn_next
        for (std::size_t i = 0; i < versions.size(); ++i) {
            put(out, out.size(), 0, 4);                                 // vna_hash (unread)
            put(out, out.size(), 0, 2);                                 // vna_flags
            // Version indexes start at 2, as 0 and 1 are reserved for local and global symbols.
            put(out, out.size(), 2 + i, 2);                             // vna_other
            put(out, out.size(), versionNames[i], 4);                   // vna_name
            // Each entry is 16 bytes, so that is the step to the next one; 0 ends the list.
            put(out, out.size(), i + 1 < versions.size() ? 16 : 0, 4);  // vna_next
        }
    }

    align(8);
    dynamicAt = out.size();
    // A tag and a value, each one machine word wide. Names are given as offsets into the string
    // table, tables as addresses.
    auto entry = [&](std::uint64_t tag, std::uint64_t value) {
        put(out, out.size(), tag, is64 ? 8 : 4);
        put(out, out.size(), value, is64 ? 8 : 4);
    };
    for (std::size_t name : neededNames) entry(1, name);  // DT_NEEDED
    entry(5, stringsAt);                                  // DT_STRTAB
    entry(10, strings.size());                            // DT_STRSZ
    entry(6, symbolsAt);                                  // DT_SYMTAB
    entry(11, symbolSize);                                // DT_SYMENT
    entry(linkage.gnuHash ? 0x6ffffef5 : 4, hashAt);      // DT_GNU_HASH or DT_HASH
    if (hasVersions) {
        entry(0x6ffffffe, versionsAt);  // DT_VERNEED
        entry(0x6fffffff, 1);           // DT_VERNEEDNUM
    }
    entry(0, 0);  // DT_NULL
    // Measured after the closing DT_NULL, which belongs to the table.
    dynamicSize = out.size() - dynamicAt;
}

}  // namespace

// Returns the whole file as a string. An empty noteText gives a file with no section table at all;
// debugOnly changes only the file offsets of the two segments.
std::string elfFile(ElfMachine machine, const std::string& noteText, bool debugOnly, const ElfLinkage& linkage) {
    const bool is64 = machine == ElfMachine::Arm64 || machine == ElfMachine::X86_64;
    // The ELF machine numbers: 183 for AArch64, 62 for x86-64, 40 for 32-bit ARM. The two ARM
    // float variants share 40 and differ only in the flags below.
    const std::uint16_t number = machine == ElfMachine::Arm64 ? 183 : machine == ElfMachine::X86_64 ? 62 : 40;
    const std::uint32_t flags = machine == ElfMachine::Arm32HardFloat   ? 0x05000400u
                                : machine == ElfMachine::Arm32SoftFloat ? 0x05000200u
                                                                        : 0u;
    const std::size_t headerSize = is64 ? 64 : 52;
    // Filled with zeros, so header fields not set below, such as the entry point, read as 0.
    std::string out(headerSize, '\0');
    // The literal is split because E is a hexadecimal digit: in one piece, "\x7fE" would be read
    // as a single escape.
    out.replace(0, 4,
                "\x7f"
                "ELF");
    out[4] = static_cast<char>(is64 ? 2 : 1);
    out[5] = 1;  // little-endian
    out[6] = 1;
    put(out, 16, 3, 2);  // ET_DYN
    put(out, 18, number, 2);
    put(out, 20, 1, 4);
    put(out, is64 ? 48 : 36, flags, 4);
    put(out, is64 ? 52 : 40, headerSize, 2);
    // Two segments: the code (PT_LOAD, executable, from the file's start at
    // address 0) and the dynamic table (PT_DYNAMIC).
    const std::size_t segmentSize = is64 ? 56 : 32;
    // 64 + 2 * 56 = 176 for 64-bit files, 52 + 2 * 32 = 116 for 32-bit ones.
    const std::size_t codeOffset = headerSize + 2 * segmentSize;
    put(out, is64 ? 32 : 28, headerSize, is64 ? 8 : 4);
    put(out, is64 ? 54 : 42, segmentSize, 2);
    put(out, is64 ? 56 : 44, 2, 2);
    // Holds the place of the program headers, which segment() overwrites once the dynamic table's
    // position is known.
    out.resize(codeOffset, '\0');
    out += "some code";
    std::size_t dynamicAt = 0, dynamicSize = 0;
    appendDynamic(out, machine, is64, linkage, dynamicAt, dynamicSize);
    // Only offsets move, not addresses: a dynamic table at 512 gets offset 1049088 and keeps
    // address 512.
    const std::uint64_t shift = debugOnly ? 1048576 : 0;  // a debug file's segments point past its end
    auto segment = [&](std::size_t index, std::uint32_t type, std::uint32_t access, std::uint64_t offset,
                       std::uint64_t address, std::uint64_t size) {
        const std::size_t base = headerSize + index * segmentSize;
        put(out, base, type, 4);
        put(out, base + (is64 ? 4 : 24), access, 4);
        put(out, base + (is64 ? 8 : 4), offset, is64 ? 8 : 4);
        put(out, base + (is64 ? 16 : 8), address, is64 ? 8 : 4);
        put(out, base + (is64 ? 32 : 16), size, is64 ? 8 : 4);
        put(out, base + (is64 ? 40 : 20), size, is64 ? 8 : 4);  // in memory as in the file
    };
    // The size is taken before the padding and the note are added, so the note lies outside the
    // loaded segment.
    segment(0, 1, 5, shift, 0, out.size());                       // PT_LOAD, read and execute
    segment(1, 2, 6, shift + dynamicAt, dynamicAt, dynamicSize);  // PT_DYNAMIC
    pad4(out);
    // The header's section fields are still zero here, which tells a reader that there are no
    // sections.
    if (noteText.empty()) return out;

    // The note, then the section names, then the section table: null, note, names.
    const std::size_t noteOffset = out.size();
    // The note's name size: "Vesk" and its terminator. Sizes leave out the padding, though name
    // and text are each padded to 4 bytes; a text of 10 characters has size 11 and takes 12.
    put(out, out.size(), 5, 4);
    put(out, out.size(), noteText.size() + 1, 4);
    put(out, out.size(), 1, 4);
    // The explicit length keeps the zero bytes, at which a plain literal would end.
    out += std::string("Vesk\0\0\0\0", 8);
    out += noteText;
    out.push_back('\0');
    pad4(out);
    const std::size_t noteSize = out.size() - noteOffset;
    const std::size_t namesOffset = out.size();
    // ".note.vesk.hub" starts at 1 and ".shstrtab" at 16, the name offsets passed to section()
    // below. Changing a name means changing these and the length 26.
    const std::string names = std::string("\0.note.vesk.hub\0.shstrtab\0", 26);
    out += names;
    pad4(out);
    const std::size_t tableOffset = out.size();
    const std::size_t entrySize = is64 ? 64 : 40;
    // Entry 0 stays all zeros, as the null section that ELF requires.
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
    // Now that the table's place is known, the header gets its offset, entry size, count of 3 and
    // the index of the names section, 2.
    put(out, is64 ? 40 : 32, tableOffset, is64 ? 8 : 4);
    put(out, is64 ? 58 : 46, entrySize, 2);
    put(out, is64 ? 60 : 48, 3, 2);
    put(out, is64 ? 62 : 50, 2, 2);
    return out;
}

// One key=value pair a line, in a form that elfFile() takes as noteText. Values go in unescaped,
// so a newline inside one would start a new line of the note; an empty value still leaves its key.
std::string hubNoteText(const std::string& origin, const std::string& keyHex, const std::string& version,
                        const std::string& variant) {
    return "origin=" + origin + "\nkey=" + keyHex + "\nversion=" + version + "\nvariant=" + variant + "\n";
}

}  // namespace vesk::test
