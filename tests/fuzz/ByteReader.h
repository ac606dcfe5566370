/*
 * Cuts a fuzz input into integers, doubles and strings, read in turn from one position that moves
 * only forward. The numbers are built from byte(), so an input that ends inside one fills its
 * remaining bytes with zeros.
 */
#pragma once
// Reads a fuzz input as a stream of small fields; past the end every field reads 0.
#include <cstddef>
#include <cstdint>
#include <string>

namespace vesk::fuzz {

class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool atEnd() const { return position_ >= size_; }
    std::size_t remaining() const { return atEnd() ? 0 : size_ - position_; }

    std::uint8_t byte() { return atEnd() ? 0 : data_[position_++]; }
    std::int32_t int32() {
        std::uint32_t value = 0;
        // Lowest byte first: 01 02 and then the end gives 513.
        for (int shift = 0; shift < 32; shift += 8) value |= static_cast<std::uint32_t>(byte()) << shift;
        return static_cast<std::int32_t>(value);
    }
    double float64() {
        std::uint64_t bits = 0;
        for (int shift = 0; shift < 64; shift += 8) bits |= static_cast<std::uint64_t>(byte()) << shift;
        double value = 0.0;
        static_assert(sizeof value == sizeof bits);
        // Any bit pattern can come out, NaN and the infinities included.
        __builtin_memcpy(&value, &bits, sizeof value);
        return value;
    }
    // The next length bytes (fewer at the end).
    std::string text(std::size_t length) {
        // Comparing with what remains, and adding nothing to position_, keeps a huge length from
        // overflowing.
        const std::size_t taken = length < remaining() ? length : remaining();
        std::string result(reinterpret_cast<const char*>(data_ + position_), taken);
        position_ += taken;
        return result;
    }
    std::string rest() { return text(remaining()); }

private:
    // Not owned: the input must outlive the reader.
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

}  // namespace vesk::fuzz
