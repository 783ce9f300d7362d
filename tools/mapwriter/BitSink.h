#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace mapwriter {

// The number of significant bits of v, 0 for 0: the narrowest field that holds v.
inline uint32_t bitLength(uint64_t v)
{
    return uint32_t(std::bit_width(v));
}

// Collects bit fields least-significant bit first into little-endian 32-bit words, the
// order in which the map readers take them. Slots reserved early are patched once their
// values are known (back references, sizes).
class BitSink {
public:
    // The low bits of value (bits 0..64).
    void put(uint64_t value, uint32_t bits);
    void putBytes(const std::vector<uint8_t>& bytes);
    // Zero bits up to the next multiple of bits (8: a byte boundary, 32: a word).
    void align(uint32_t bits = 8);
    // Reserves bits for a later patch; answers the slot's bit position.
    size_t slot(uint32_t bits);
    void patch(size_t bitPosition, uint64_t value, uint32_t bits);

    size_t bitPosition() const { return m_bits; }
    size_t bytePosition() const { return (m_bits + 7) / 8; }
    // The bytes written so far, the last one padded with zero bits.
    std::vector<uint8_t> bytes() const;

private:
    void setBit(size_t position, bool value);

    std::vector<uint8_t> m_data;
    size_t m_bits = 0;
};

}
