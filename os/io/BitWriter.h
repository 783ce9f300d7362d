#pragma once

#include <cstdint>

namespace os {

class OutputStream;

// Writes bit fields in the order BitReader reads them: least-significant bit first,
// each full 32-bit word as four little-endian bytes. The stream is borrowed. Bits are
// held until a word is full; flush writes the rest.
class BitWriter {
public:
    explicit BitWriter(OutputStream& stream) : m_stream(&stream) {}

    // Appends the low n bits (0..32) of value. A wider field is written as the value
    // followed by zero bits. Always true.
    bool write(uint32_t n, uint32_t value);
    // Writes the bits still held as whole bytes, low byte first, the last one padded
    // with zero bits; the writer is then empty. Always true.
    bool flush();

    // Bits held and not yet written (0..31).
    uint32_t bitCount() const { return m_bitCount; }

private:
    void writeWord(uint32_t word);

    uint32_t m_accumulator = 0;
    uint32_t m_bitCount = 0;
    OutputStream* m_stream;
};

}
