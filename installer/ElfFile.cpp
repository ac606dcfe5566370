/*
 * Parses ELF files held in memory, to tell which processor a file is for, whether a shared library
 * has its code in the file, what a note section says, and which libraries, symbols and versions
 * the loader will look up. Each parser starts with readElfIdentity(), because the class found
 * there (32 or 64 bits) decides the offset and width of the fields read later. Offsets and sizes
 * from the file are untrusted numbers: they go through Bytes, which checks them against the
 * buffer. The dynamic tables are given by virtual address, so readNeeds() first loads the segments
 * and maps addresses through them.
 */
#include "installer/ElfFile.h"

#include <cstring>
#include <vector>

namespace vesk::elf {

namespace {

// Little-endian reads within [0, size); false when the field runs past the end.
class Bytes {
public:
    // Keeps the pointer and copies nothing, so the buffer must outlive this view and the views cut
    // from it.
    Bytes(const void* data, std::size_t size) : data_(static_cast<const std::uint8_t*>(data)), size_(size) {}

    // Subtracting instead of adding keeps a huge length from wrapping past the check: with size
    // 100 and offset 96, a length of 8 fails because only 4 bytes are left.
    bool has(std::uint64_t offset, std::uint64_t length) const { return offset <= size_ && length <= size_ - offset; }
    // Goes from the highest byte down, so the bytes 34 12 (hex) give 0x1234 whatever the host's
    // byte order. A field out of range leaves value as it was.
    bool read(std::uint64_t offset, int width, std::uint64_t& value) const {
        if (!has(offset, static_cast<std::uint64_t>(width))) return false;
        value = 0;
        for (int i = width - 1; i >= 0; --i) value = (value << 8) | data_[offset + static_cast<std::uint64_t>(i)];
        return true;
    }
    // Does no check of its own: the caller must have passed the range through has() first.
    const std::uint8_t* at(std::uint64_t offset) const { return data_ + offset; }
    std::uint64_t size() const { return size_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

constexpr std::uint64_t kSegmentLoad = 1;     // PT_LOAD
constexpr std::uint64_t kSegmentDynamic = 2;  // PT_DYNAMIC

// A stretch of fileSize bytes at offset in the file, which the loader places at address. The size
// in memory is not kept, so a zero-filled tail beyond fileSize is not covered.
struct Segment {
    std::uint64_t type = 0, flags = 0, offset = 0, address = 0, fileSize = 0;
};

// The segment table of a shared library (ET_DYN).
bool readSegments(const Bytes& bytes, bool is64, std::vector<Segment>& segments, std::string& error) {
    // The type sits at 16 in both classes; the later fields move because addresses and offsets
    // take 8 bytes in one and 4 in the other.
    std::uint64_t type = 0, tableOffset = 0, entrySize = 0, count = 0;
    if (!bytes.read(16, 2, type) || !bytes.read(is64 ? 32 : 28, is64 ? 8 : 4, tableOffset) ||
        !bytes.read(is64 ? 54 : 42, 2, entrySize) || !bytes.read(is64 ? 56 : 44, 2, count)) {
        error = "damaged ELF header (too short)";
        return false;
    }
    if (type != 3) {  // ET_DYN
        error = "not a shared library";
        return false;
    }
    const std::uint64_t minimumEntry = is64 ? 56 : 32;
    // entrySize and count are 16-bit fields, so their product cannot wrap. An entry larger than
    // the minimum is accepted, since the loop steps by entrySize.
    if (tableOffset == 0 || count == 0 || entrySize < minimumEntry || !bytes.has(tableOffset, entrySize * count)) {
        error = "no segment table";
        return false;
    }
    segments.clear();
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t base = tableOffset + i * entrySize;
        Segment segment;
        // The flags are not just scaled but moved: second in a 64-bit entry, near the end of a
        // 32-bit one.
        if (!bytes.read(base, 4, segment.type) || !bytes.read(base + (is64 ? 4 : 24), 4, segment.flags) ||
            !bytes.read(base + (is64 ? 8 : 4), is64 ? 8 : 4, segment.offset) ||
            !bytes.read(base + (is64 ? 16 : 8), is64 ? 8 : 4, segment.address) ||
            !bytes.read(base + (is64 ? 32 : 16), is64 ? 8 : 4, segment.fileSize)) {
            error = "damaged segment table";
            return false;
        }
        segments.push_back(segment);
    }
    return true;
}

}  // namespace

// The literal is split because "E" is a hex digit and would otherwise be taken into the \x escape.
bool looksLikeElf(const void* data, std::size_t size) {
    return size >= 4 && std::memcmp(data,
                                    "\x7f"
                                    "ELF",
                                    4) == 0;
}

// Checks class and byte order, both single bytes, before a wider field is read, because Bytes
// reads little-endian only. On failure identity may already be partly filled, so use it only after
// true.
bool readElfIdentity(const void* data, std::size_t size, ElfIdentity& identity, std::string& error) {
    const Bytes bytes(data, size);
    if (!looksLikeElf(data, size)) {
        error = "not an ELF file";
        return false;
    }
    std::uint64_t elfClass = 0, order = 0, machine = 0, flags = 0;
    if (!bytes.read(4, 1, elfClass) || !bytes.read(5, 1, order) || (elfClass != 1 && elfClass != 2)) {
        error = "damaged ELF header (unknown class)";
        return false;
    }
    if (order != 1) {
        error = "a big-endian ELF file, which no MPC runs";
        return false;
    }
    identity.is64 = elfClass == 2;
    if (!bytes.read(18, 2, machine) || !bytes.read(identity.is64 ? 48 : 36, 4, flags)) {
        error = "damaged ELF header (too short)";
        return false;
    }
    identity.machine = static_cast<std::uint16_t>(machine);
    identity.flags = static_cast<std::uint32_t>(flags);
    return true;
}

// Class and machine must agree for a known name. Any other pair is spelled out, so machine 243 in
// a 64-bit file gives "machine 243 (64-bit)".
std::string processorName(const ElfIdentity& identity) {
    if (identity.is64 && identity.machine == kMachineAarch64) return "arm64";
    if (!identity.is64 && identity.machine == kMachineArm)
        return (identity.flags & kArmHardFloat) ? "arm32" : "arm32-softfloat";
    if (identity.is64 && identity.machine == kMachineX86_64) return "x86_64";
    if (!identity.is64 && identity.machine == kMachineX86) return "x86";
    return "machine " + std::to_string(identity.machine) + (identity.is64 ? " (64-bit)" : " (32-bit)");
}

// Asks for two things that must have bytes in the file: an executable loadable segment and a
// dynamic segment. It does not look into the dynamic table; readLoaderNeeds() does that.
bool isLoadableSharedLibrary(const void* data, std::size_t size, std::string& error) {
    ElfIdentity identity;
    if (!readElfIdentity(data, size, identity, error)) return false;
    std::vector<Segment> segments;
    if (!readSegments(Bytes(data, size), identity.is64, segments, error)) return false;
    // A debug file keeps the table with the segments' file sizes set to 0.
    bool code = false, dynamic = false;
    for (const Segment& segment : segments) {
        if (segment.type != kSegmentLoad && segment.type != kSegmentDynamic) continue;
        // A file cut short keeps its segment table near the start, so the table can be whole while
        // the bytes it points to are gone; this test catches that.
        if (!Bytes(data, size).has(segment.offset, segment.fileSize)) {
            error = "its code is not in the file (a debug file?)";
            return false;
        }
        // One executable segment is enough; loadable segments holding plain data leave code
        // unchanged.
        code = code || (segment.type == kSegmentLoad && (segment.flags & 1) != 0 && segment.fileSize > 0);  // PF_X
        dynamic = dynamic || (segment.type == kSegmentDynamic && segment.fileSize > 0);
    }
    if (!code || !dynamic) {
        error = "its code is not in the file (a debug file?)";
        return false;
    }
    return true;
}

// The return value tells damage from absence: a well-formed file without the section gives true
// with found false, and descriptor is then left as the caller passed it. The first section of that
// name decides the result.
bool readElfNote(const void* data, std::size_t size, const std::string& sectionName, bool& found,
                 std::string& descriptor, std::string& error) {
    found = false;
    ElfIdentity identity;
    if (!readElfIdentity(data, size, identity, error)) return false;
    const Bytes bytes(data, size);
    const bool is64 = identity.is64;
    std::uint64_t tableOffset = 0, entrySize = 0, count = 0, namesIndex = 0;
    if (!bytes.read(is64 ? 40 : 32, is64 ? 8 : 4, tableOffset) || !bytes.read(is64 ? 58 : 46, 2, entrySize) ||
        !bytes.read(is64 ? 60 : 48, 2, count) || !bytes.read(is64 ? 62 : 50, 2, namesIndex)) {
        error = "damaged ELF header (too short)";
        return false;
    }
    if (tableOffset == 0 || count == 0) return true;  // no section table: no note
    const std::uint64_t minimumEntry = is64 ? 64 : 40;
    // namesIndex picks the section that holds the section names, so it has to be an index into
    // this same table.
    if (entrySize < minimumEntry || namesIndex >= count || !bytes.has(tableOffset, entrySize * count)) {
        error = "damaged ELF section table";
        return false;
    }
    // A section header's name offset, file offset and size.
    auto section = [&](std::uint64_t index, std::uint64_t& name, std::uint64_t& offset, std::uint64_t& length) {
        const std::uint64_t base = tableOffset + index * entrySize;
        return bytes.read(base, 4, name) && bytes.read(base + (is64 ? 24 : 16), is64 ? 8 : 4, offset) &&
               bytes.read(base + (is64 ? 32 : 20), is64 ? 8 : 4, length);
    };
    std::uint64_t ignored = 0, namesOffset = 0, namesLength = 0;
    // Checking the whole names section once here lets the loop below test a name against
    // namesLength alone.
    if (!section(namesIndex, ignored, namesOffset, namesLength) || !bytes.has(namesOffset, namesLength)) {
        error = "damaged ELF section names";
        return false;
    }
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t name = 0, offset = 0, length = 0;
        if (!section(i, name, offset, length)) continue;
        // Leaves out a name too close to the end to hold sectionName and its final NUL, so the
        // memcmp below stays inside the names section.
        if (name >= namesLength || namesLength - name < sectionName.size() + 1) continue;
        const std::uint8_t* text = bytes.at(namesOffset + name);
        // The NUL is compared too, so a longer name that merely begins with sectionName does not
        // match.
        if (std::memcmp(text, sectionName.c_str(), sectionName.size() + 1) != 0) continue;
        std::uint64_t nameSize = 0, descriptorSize = 0;
        // A note opens with three 4-byte fields: name size, descriptor size and type. The type is
        // not looked at.
        if (!bytes.has(offset, length) || length < 12 || !bytes.read(offset, 4, nameSize) ||
            !bytes.read(offset + 4, 4, descriptorSize)) {
            error = "damaged " + sectionName + " section";
            return false;
        }
        // The name is padded to a multiple of 4 before the descriptor starts: a name size of 4
        // puts it at 16, a name size of 5 at 20. The 32-bit size cannot overflow this sum.
        const std::uint64_t descriptorAt = 12 + (nameSize + 3) / 4 * 4;
        if (descriptorAt > length || descriptorSize > length - descriptorAt) {
            error = "damaged " + sectionName + " section";
            return false;
        }
        const char* start = reinterpret_cast<const char*>(bytes.at(offset + descriptorAt));
        // The descriptor is taken as text: NULs at its end are dropped, NULs inside it stay.
        descriptor.assign(start, static_cast<std::size_t>(descriptorSize));
        while (!descriptor.empty() && descriptor.back() == '\0') descriptor.pop_back();
        found = true;
        return true;
    }
    return true;
}

namespace {

// Tags of the dynamic table. What the value beside a tag means depends on the tag: a virtual
// address for the tables, a plain number for sizes and counts, and an offset into the string table
// for a needed library.
constexpr std::uint64_t kDynamicNull = 0;
constexpr std::uint64_t kDynamicNeeded = 1;
constexpr std::uint64_t kDynamicHash = 4;
constexpr std::uint64_t kDynamicStringTable = 5;
constexpr std::uint64_t kDynamicSymbolTable = 6;
constexpr std::uint64_t kDynamicStringTableSize = 10;
constexpr std::uint64_t kDynamicSymbolEntrySize = 11;
constexpr std::uint64_t kDynamicGnuHash = 0x6ffffef5;
constexpr std::uint64_t kDynamicVersionNeeds = 0x6ffffffe;
constexpr std::uint64_t kDynamicVersionNeedCount = 0x6fffffff;

// The bytes from a virtual address to the end of the loadable segment that
// holds it (only the part that is in the file); false when no segment does.
bool atAddress(const Bytes& bytes, const std::vector<Segment>& segments, std::uint64_t address, Bytes& view) {
    // With a segment at file offset 0x1000, address 0x2000 and file size 0x500, address 0x2100
    // gives a view of 0x400 bytes from file offset 0x1100.
    for (const Segment& segment : segments) {
        if (segment.type != kSegmentLoad || address < segment.address) continue;
        const std::uint64_t into = address - segment.address;
        // An address past the file size may lie in the segment's zero-filled memory, which has no
        // bytes to read; the search goes on with the next segment.
        if (into >= segment.fileSize || !bytes.has(segment.offset, segment.fileSize)) continue;
        view = Bytes(bytes.at(segment.offset + into), static_cast<std::size_t>(segment.fileSize - into));
        return true;
    }
    return false;
}

// The string at offset in a string table; false when it runs past its end.
bool stringAt(const Bytes& table, std::uint64_t offset, std::string& text) {
    // Asking for one byte makes the offset lie strictly inside the table, so an empty table
    // refuses even offset 0.
    if (!table.has(offset, 1)) return false;
    const char* start = reinterpret_cast<const char*>(table.at(offset));
    const void* end = std::memchr(start, '\0', static_cast<std::size_t>(table.size() - offset));
    if (end == nullptr) return false;
    text.assign(start, static_cast<const char*>(end));
    return true;
}

// The number of dynamic symbols by the GNU hash table: one past the last
// symbol of the longest-numbered chain (the table holds no count).
bool gnuHashSymbolCount(const Bytes& table, bool is64, std::uint64_t& count) {
    std::uint64_t buckets = 0, firstHashed = 0, bloomWords = 0;
    if (!table.read(0, 4, buckets) || !table.read(4, 4, firstHashed) || !table.read(8, 4, bloomWords)) return false;
    // The header is four 4-byte words, the fourth not needed here; the bloom filter follows, in
    // words of the file's class, and then the buckets.
    const std::uint64_t bucketsAt = 16 + bloomWords * (is64 ? 8 : 4);
    if (!table.has(bucketsAt, buckets * 4)) return false;
    std::uint64_t last = 0;
    for (std::uint64_t i = 0; i < buckets; ++i) {
        std::uint64_t first = 0;
        if (!table.read(bucketsAt + i * 4, 4, first)) return false;
        // A bucket holds the number of the first symbol in its chain, or 0 when empty. Chains are
        // consecutive runs of symbols, so the highest start belongs to the last run.
        if (first > last) last = first;
    }
    // With every bucket empty, only the symbols before firstHashed, which the table leaves out,
    // are known to exist.
    if (last == 0) {
        count = firstHashed;
        return true;
    }
    // The chain words begin at symbol firstHashed, so a lower number would make the subtraction
    // below wrap.
    if (last < firstHashed) return false;
    const std::uint64_t chainsAt = bucketsAt + buckets * 4;
    // With firstHashed 5 and last 9, reading starts at chain word 4; if that is even and word 5 is
    // odd, symbol 10 is the last and count is 11. A chain without an end mark runs into the end of
    // the view and fails.
    for (std::uint64_t index = last;; ++index) {
        std::uint64_t hash = 0;
        if (!table.read(chainsAt + (index - firstHashed) * 4, 4, hash)) return false;
        if (hash & 1) {  // the last symbol of its chain
            count = index + 1;
            return true;
        }
    }
}

// Appends to needs as it goes and may fail halfway, so it is called through readLoaderNeeds(),
// which clears a partial result.
bool readNeeds(const void* data, std::size_t size, LoaderNeeds& needs, std::string& error) {
    ElfIdentity identity;
    if (!readElfIdentity(data, size, identity, error)) return false;
    const Bytes bytes(data, size);
    const bool is64 = identity.is64;
    std::vector<Segment> segments;
    if (!readSegments(bytes, is64, segments, error)) return false;
    const Segment* dynamic = nullptr;
    for (const Segment& segment : segments)
        if (segment.type == kSegmentDynamic) dynamic = &segment;
    if (dynamic == nullptr || dynamic->fileSize == 0 || !bytes.has(dynamic->offset, dynamic->fileSize)) {
        error = "no dynamic section in the file";
        return false;
    }

    // The dynamic table, up to its DT_NULL entry.
    const std::uint64_t width = is64 ? 8 : 4;
    // Kept as offsets at first, because the string table's entry may come after the needed
    // libraries in the dynamic table.
    std::vector<std::uint64_t> neededNames;
    std::uint64_t strings = 0, stringsSize = 0, symbols = 0, symbolSize = is64 ? 24 : 16, hash = 0, gnuHash = 0,
                  versionNeeds = 0, versionNeedCount = 0;
    bool hasStrings = false, hasSymbols = false, hasHash = false, hasGnuHash = false, hasVersionNeeds = false;
    // Entries are pairs of tag and value, 16 bytes in a 64-bit file and 8 in a 32-bit one. A table
    // without a DT_NULL ends with its segment, and a leftover shorter than a pair is not read.
    for (std::uint64_t at = dynamic->offset; at + 2 * width <= dynamic->offset + dynamic->fileSize; at += 2 * width) {
        std::uint64_t tag = 0, value = 0;
        if (!bytes.read(at, static_cast<int>(width), tag) || !bytes.read(at + width, static_cast<int>(width), value))
            break;
        if (tag == kDynamicNull) break;
        if (tag == kDynamicNeeded) {
            neededNames.push_back(value);
        } else if (tag == kDynamicStringTable) {
            hasStrings = true;
            strings = value;
        } else if (tag == kDynamicStringTableSize) {
            stringsSize = value;
        } else if (tag == kDynamicSymbolTable) {
            hasSymbols = true;
            symbols = value;
        } else if (tag == kDynamicSymbolEntrySize) {
            symbolSize = value;
        } else if (tag == kDynamicHash) {
            hasHash = true;
            hash = value;
        } else if (tag == kDynamicGnuHash) {
            hasGnuHash = true;
            gnuHash = value;
        } else if (tag == kDynamicVersionNeeds) {
            hasVersionNeeds = true;
            versionNeeds = value;
        } else if (tag == kDynamicVersionNeedCount) {
            versionNeedCount = value;
        }
    }

    // An empty view, so a name lookup fails until a real string table takes its place.
    Bytes stringTable(data, 0);
    if (!hasStrings && (!neededNames.empty() || hasSymbols || hasVersionNeeds)) {
        error = "damaged dynamic section (no string table)";
        return false;
    }
    if (hasStrings) {
        if (!atAddress(bytes, segments, strings, stringTable) || !stringTable.has(0, stringsSize)) {
            error = "damaged dynamic string table";
            return false;
        }
        // Narrows the view from the rest of the segment to the declared size, so a name cannot run
        // on into whatever follows the table.
        stringTable = Bytes(stringTable.at(0), static_cast<std::size_t>(stringsSize));
    }
    for (std::uint64_t name : neededNames) {
        std::string library;
        if (!stringAt(stringTable, name, library)) {
            error = "damaged dynamic section (a needed library's name)";
            return false;
        }
        needs.libraries.push_back(library);
    }

    // The dynamic symbols; without a hash table the loader finds none.
    std::uint64_t count = 0;
    Bytes table(data, 0);
    // The older hash table is preferred when both exist, as its second word is directly the number
    // of symbols; the GNU one has to be walked.
    if (hasSymbols && hasHash) {
        if (!atAddress(bytes, segments, hash, table) || !table.read(4, 4, count)) {
            error = "damaged symbol hash table";
            return false;
        }
    } else if (hasSymbols && hasGnuHash) {
        if (!atAddress(bytes, segments, gnuHash, table) || !gnuHashSymbolCount(table, is64, count)) {
            error = "damaged symbol hash table";
            return false;
        }
    }
    if (count > 0) {
        const std::uint64_t minimumEntry = is64 ? 24 : 16;
        // The order matters: symbolSize is known to be above 0 before it divides, and dividing
        // avoids the overflow that count * symbolSize could have.
        if (symbolSize < minimumEntry || !atAddress(bytes, segments, symbols, table) ||
            count > table.size() / symbolSize) {
            error = "damaged dynamic symbol table";
            return false;
        }
        // Starts at 0, so ELF's reserved null symbol is added to needs.symbols as well, as an
        // undefined one.
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t base = i * symbolSize;
            std::uint64_t name = 0, info = 0, other = 0, section = 0;
            if (!table.read(base, 4, name) || !table.read(base + (is64 ? 4 : 12), 1, info) ||
                !table.read(base + (is64 ? 5 : 13), 1, other) || !table.read(base + (is64 ? 6 : 14), 2, section)) {
                error = "damaged dynamic symbol table";
                return false;
            }
            DynamicSymbol symbol;
            if (!stringAt(stringTable, name, symbol.name)) {
                error = "damaged dynamic symbol table (a name)";
                return false;
            }
            symbol.defined = section != 0;                          // SHN_UNDEF
            // The binding is in the upper four bits of info and the type in the lower four: 0x12
            // is a global function, while 0x22, a weak one, leaves global false.
            symbol.global = (info >> 4) == 1;                       // STB_GLOBAL
            symbol.function = (info & 0xf) == 2;                    // STT_FUNC
            symbol.visible = (other & 3) == 0 || (other & 3) == 3;  // STV_DEFAULT, STV_PROTECTED
            needs.symbols.push_back(symbol);
        }
    }

    // The version needs: a list of libraries, each with a list of version
    // names. Each entry takes at least 16 bytes, so a list that does not end
    // within as many entries as the file could hold loops: it is damaged.
    if (hasVersionNeeds && versionNeedCount > 0) {
        // Both loops below draw on this one budget, so the total work is bounded however the lists
        // point at each other. A file of 4096 bytes allows 257 entries.
        std::uint64_t budget = size / 16 + 1;
        if (!atAddress(bytes, segments, versionNeeds, table)) {
            error = "damaged version needs";
            return false;
        }
        std::uint64_t entry = 0;
        for (std::uint64_t n = 0; n < versionNeedCount; ++n) {
            std::uint64_t versions = 0, firstVersion = 0, next = 0;
            if (budget-- == 0 || !table.read(entry + 2, 2, versions) || !table.read(entry + 8, 4, firstVersion) ||
                !table.read(entry + 12, 4, next)) {
                error = "damaged version needs";
                return false;
            }
            // Links are relative to the entry that holds them: the first version counts from its
            // library's entry, a later one from the version before it.
            std::uint64_t version = entry + firstVersion;
            for (std::uint64_t v = 0; v < versions; ++v) {
                std::uint64_t name = 0, nextVersion = 0;
                std::string text;
                if (budget-- == 0 || !table.read(version + 8, 4, name) || !table.read(version + 12, 4, nextVersion) ||
                    !stringAt(stringTable, name, text)) {
                    error = "damaged version needs";
                    return false;
                }
                needs.versions.push_back(text);
                // A link of 0 ends the list even when the count promised more; following it would
                // read the same entry again.
                if (nextVersion == 0) break;
                version += nextVersion;
            }
            if (next == 0) break;
            entry += next;
        }
    }
    return true;
}

}  // namespace

// Clears needs on entry too, so results of an earlier file never mix with this one's.
bool readLoaderNeeds(const void* data, std::size_t size, LoaderNeeds& needs, std::string& error) {
    needs = LoaderNeeds{};
    if (readNeeds(data, size, needs, error)) return true;
    needs = LoaderNeeds{};  // nothing of a damaged file
    return false;
}

}  // namespace vesk::elf
