/*
 * Appends 32-bit integers and floats to a byte vector and reads them back, floats travelling as
 * their bit patterns. The read functions check no length: the caller must have four bytes there.
 */
#pragma once
// Little-endian reading and writing of the saved-state chunk, independent of
// the machine's own byte order.
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/LittleEndian.h"

namespace mpc {

// Lowest byte first: 0x01020304 is stored as 04 03 02 01.
inline void appendUint32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFFu));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFFu));
    out.push_back(static_cast<std::uint8_t>((value >> 16) & 0xFFu));
    out.push_back(static_cast<std::uint8_t>((value >> 24) & 0xFFu));
}

inline void appendFloat32(std::vector<std::uint8_t>& out, float value) {
    std::uint32_t bits = 0;
    // Copying the bits keeps the value exact, where a cast would convert the number.
    std::memcpy(&bits, &value, sizeof bits);
    appendUint32(out, bits);
}

inline std::uint32_t readUint32(const std::uint8_t* bytes) { return vesk::readLe32(bytes); }

inline float readFloat32(const std::uint8_t* bytes) {
    const std::uint32_t bits = readUint32(bytes);
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace mpc
