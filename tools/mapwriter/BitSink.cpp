#include "BitSink.h"

namespace mapwriter {

void BitSink::setBit(size_t position, bool value)
{
    // Bit i of the data is bit (i mod 32) of the little-endian word at byte 4 * (i / 32),
    // which is bit (i mod 8) of byte i / 8.
    const size_t byte = position / 8;
    if (byte >= m_data.size())
        m_data.resize(byte + 1, 0);
    const uint8_t mask = uint8_t(1u << (position % 8));
    m_data[byte] = value ? uint8_t(m_data[byte] | mask) : uint8_t(m_data[byte] & ~mask);
}

void BitSink::put(uint64_t value, uint32_t bits)
{
    for (uint32_t i = 0; i < bits; ++i)
        setBit(m_bits++, i < 64 && ((value >> i) & 1u));
}

void BitSink::putBytes(const std::vector<uint8_t>& bytes)
{
    for (uint8_t b : bytes)
        put(b, 8);
}

void BitSink::align(uint32_t bits)
{
    while (m_bits % bits != 0)
        setBit(m_bits++, false);
}

size_t BitSink::slot(uint32_t bits)
{
    const size_t at = m_bits;
    put(0, bits);
    return at;
}

void BitSink::patch(size_t bitPosition, uint64_t value, uint32_t bits)
{
    for (uint32_t i = 0; i < bits; ++i)
        setBit(bitPosition + i, i < 64 && ((value >> i) & 1u));
}

std::vector<uint8_t> BitSink::bytes() const
{
    std::vector<uint8_t> out(m_data);
    out.resize(bytePosition(), 0);
    return out;
}

}
