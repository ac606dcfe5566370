/*
 * Reads fields straight out of an ELF image held in memory, at the offsets the 32-bit and 64-bit
 * layouts give them. The readers that go past the magic take the class from readElfIdentity first,
 * choose offsets and widths by it, and fetch the values through Bytes, which refuses a field
 * outside the buffer. Nothing is kept between calls, and a reader that fails leaves its reason in
 * error.
 */
#include "installer/ElfFile.h"

#include <cstring>

namespace vesk::elf {

namespace {

// Little-endian reads within [0, size); false when the field runs past the end.
class Bytes {
public:
    // Keeps only the pointer, so the buffer must outlive this object.
    Bytes(const void* data, std::size_t size) : data_(static_cast<const std::uint8_t*>(data)), size_(size) {}

    bool has(std::uint64_t offset, std::uint64_t length) const {
        // Subtracting after the first test cannot wrap, while offset + length could. With size
        // 100, offset 96 and length 8 the second test is 8 <= 4, so the field is refused.
        return offset <= size_ && length <= size_ - offset;
    }
    bool read(std::uint64_t offset, int width, std::uint64_t& value) const {
        if (!has(offset, static_cast<std::uint64_t>(width))) return false;
        value = 0;
        // Goes from the highest byte down: the two bytes 28 00 (hex) give 0x00 first, then 0x28,
        // which is 40.
        for (int i = width - 1; i >= 0; --i) value = (value << 8) | data_[offset + static_cast<std::uint64_t>(i)];
        return true;
    }
    // Does no range check itself; callers test the range with has() first.
    const std::uint8_t* at(std::uint64_t offset) const { return data_ + offset; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

}  // namespace

bool looksLikeElf(const void* data, std::size_t size) {
    // The size test comes first so that memcmp never reads past a shorter buffer.
    return size >= 4 && std::memcmp(data, "\x7f" "ELF", 4) == 0;
}

bool readElfIdentity(const void* data, std::size_t size, ElfIdentity& identity, std::string& error) {
    const Bytes bytes(data, size);
    if (!looksLikeElf(data, size)) {
        error = "not an ELF file";
        return false;
    }
    std::uint64_t elfClass = 0, order = 0, machine = 0, flags = 0;
    // Byte 4 holds the class (1 for 32-bit, 2 for 64-bit) and byte 5 the byte order.
    if (!bytes.read(4, 1, elfClass) || !bytes.read(5, 1, order) || (elfClass != 1 && elfClass != 2)) {
        error = "damaged ELF header (unknown class)";
        return false;
    }
    // 1 means little-endian, which the reads of more than one byte below depend on.
    if (order != 1) {
        error = "a big-endian ELF file, which no MPC runs";
        return false;
    }
    identity.is64 = elfClass == 2;
    // Three address-sized fields stand between offset 24 and the flags, which puts the flags at 24
    // + 3 * 4 = 36 or 24 + 3 * 8 = 48. When this fails, is64 has already been set.
    if (!bytes.read(18, 2, machine) || !bytes.read(identity.is64 ? 48 : 36, 4, flags)) {
        error = "damaged ELF header (too short)";
        return false;
    }
    identity.machine = static_cast<std::uint16_t>(machine);
    identity.flags = static_cast<std::uint32_t>(flags);
    return true;
}

std::string processorName(const ElfIdentity& identity) {
    if (identity.is64 && identity.machine == kMachineAarch64) return "arm64";
    // Class and machine must both fit: machine 183 in a 32-bit header falls through to "machine
    // 183 (32-bit)".
    if (!identity.is64 && identity.machine == kMachineArm)
        return (identity.flags & kArmHardFloat) ? "arm32" : "arm32-softfloat";
    if (identity.is64 && identity.machine == kMachineX86_64) return "x86_64";
    if (!identity.is64 && identity.machine == kMachineX86) return "x86";
    return "machine " + std::to_string(identity.machine) + (identity.is64 ? " (64-bit)" : " (32-bit)");
}

bool isLoadableSharedLibrary(const void* data, std::size_t size, std::string& error) {
    ElfIdentity identity;
    if (!readElfIdentity(data, size, identity, error)) return false;
    const Bytes bytes(data, size);
    const bool is64 = identity.is64;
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
    // Entries larger than the minimum are accepted, since the loop steps by entrySize. Both
    // factors come from 16-bit fields, so their product cannot overflow 64 bits.
    if (tableOffset == 0 || count == 0 || entrySize < minimumEntry || !bytes.has(tableOffset, entrySize * count)) {
        error = "no segment table";
        return false;
    }
    // A debug file keeps the table with the segments' file sizes set to 0.
    bool code = false, dynamic = false;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t base = tableOffset + i * entrySize;
        std::uint64_t segmentType = 0, flags = 0, offset = 0, fileSize = 0;
        // The flags are the second field of a 64-bit entry (offset 4) but come near the end of a
        // 32-bit one (offset 24).
        if (!bytes.read(base, 4, segmentType) || !bytes.read(base + (is64 ? 4 : 24), 4, flags) ||
            !bytes.read(base + (is64 ? 8 : 4), is64 ? 8 : 4, offset) ||
            !bytes.read(base + (is64 ? 32 : 16), is64 ? 8 : 4, fileSize)) {
            error = "damaged segment table";
            return false;
        }
        if (segmentType != 1 && segmentType != 2) continue;  // PT_LOAD, PT_DYNAMIC
        if (!bytes.has(offset, fileSize)) {
            error = "its code is not in the file (a debug file?)";
            return false;
        }
        // A size of 0 passes the range test above, so the emptied segments of a debug file are
        // caught only by asking for more than 0 bytes here and in the next line.
        code = code || (segmentType == 1 && (flags & 1) != 0 && fileSize > 0);  // PF_X
        dynamic = dynamic || (segmentType == 2 && fileSize > 0);
    }
    if (!code || !dynamic) {
        error = "its code is not in the file (a debug file?)";
        return false;
    }
    return true;
}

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
    // The names are themselves held in a section, so namesIndex must point at an entry of this
    // same table.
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
    if (!section(namesIndex, ignored, namesOffset, namesLength) || !bytes.has(namesOffset, namesLength)) {
        error = "damaged ELF section names";
        return false;
    }
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t name = 0, offset = 0, length = 0;
        if (!section(i, name, offset, length)) continue;
        // Asks for room for the name and its closing zero, which keeps memcmp inside the names
        // table. Comparing the zero as well stops a longer name that merely begins with
        // sectionName from matching.
        if (name >= namesLength || namesLength - name < sectionName.size() + 1) continue;
        const std::uint8_t* text = bytes.at(namesOffset + name);
        if (std::memcmp(text, sectionName.c_str(), sectionName.size() + 1) != 0) continue;
        std::uint64_t nameSize = 0, descriptorSize = 0;
        if (!bytes.has(offset, length) || length < 12 || !bytes.read(offset, 4, nameSize) ||
            !bytes.read(offset + 4, 4, descriptorSize)) {
            error = "damaged " + sectionName + " section";
            return false;
        }
        // A note is three 4-byte fields (name size, descriptor size, type), the name padded to a
        // multiple of 4, then the descriptor. A 5-byte name takes (5 + 3) / 4 * 4 = 8 bytes, so
        // its descriptor starts at 20. The 32-bit nameSize cannot overflow this 64-bit sum.
        const std::uint64_t descriptorAt = 12 + (nameSize + 3) / 4 * 4;
        if (descriptorAt > length || descriptorSize > length - descriptorAt) {
            error = "damaged " + sectionName + " section";
            return false;
        }
        const char* start = reinterpret_cast<const char*>(bytes.at(offset + descriptorAt));
        // Closing zero bytes are dropped next, so a descriptor of nothing but zeros comes back
        // empty with found still true.
        descriptor.assign(start, static_cast<std::size_t>(descriptorSize));
        while (!descriptor.empty() && descriptor.back() == '\0') descriptor.pop_back();
        found = true;
        return true;
    }
    return true;
}

}  // namespace vesk::elf
