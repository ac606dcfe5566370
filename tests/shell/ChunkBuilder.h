/*
 * Appends little-endian fields to one growing byte vector through chained calls, and reads them
 * back at a given offset. The builder checks nothing and counts nothing: the caller states the
 * record count in the header, so a test can make it disagree with the records that follow. Calls
 * must come in chunk order: header, records, then the extra bytes.
 */
#pragma once
// Writes "MPCP" chunks byte by byte for the saved-state tests.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class ChunkBuilder {
public:
    ChunkBuilder& bytes(const std::string& text) {
        data.insert(data.end(), text.begin(), text.end());
        return *this;
    }
    ChunkBuilder& u32(std::uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8) data.push_back(static_cast<std::uint8_t>(value >> shift));
        return *this;
    }
    ChunkBuilder& f32(float value) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        return u32(bits);
    }
    ChunkBuilder& header(std::uint32_t count, std::uint32_t version = 2) {
        return bytes("MPCP").u32(version).u32(count);
    }
    // The length goes into one byte, so an id over 255 characters would wrap its length while all
    // its characters are still written.
    ChunkBuilder& record(const std::string& id, float plain) {
        data.push_back(static_cast<std::uint8_t>(id.size()));
        return bytes(id).f32(plain);
    }
    ChunkBuilder& record(const std::string& id, float plain, float normalised) {
        return record(id, plain).f32(normalised);
    }
    ChunkBuilder& extra(const std::string& text) { return u32(static_cast<std::uint32_t>(text.size())).bytes(text); }

    std::vector<std::uint8_t> data;
};

inline std::uint32_t u32At(const std::vector<std::uint8_t>& data, std::size_t at) {
    return static_cast<std::uint32_t>(data[at]) | (static_cast<std::uint32_t>(data[at + 1]) << 8) |
           (static_cast<std::uint32_t>(data[at + 2]) << 16) | (static_cast<std::uint32_t>(data[at + 3]) << 24);
}

inline float f32At(const std::vector<std::uint8_t>& data, std::size_t at) {
    const std::uint32_t bits = u32At(data, at);
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}
