/*
 * Packs bit fields into 32-bit words in an accumulator and sends a word to the stream as soon as
 * it is complete. Fewer than 32 bits are held between calls, which keeps the shifts in write
 * defined. The caller must end with flush, or the last bits never reach the stream.
 */
#include "os/io/BitWriter.h"

#include "os/io/OutputStream.h"

namespace os {

bool BitWriter::write(uint32_t n, uint32_t value)
{
    if (n == 0)
        return true;
    if (n > 32) {
        write(32, value);
        for (uint32_t zeros = n - 32; zeros > 0;) {
            const uint32_t step = zeros < 32 ? zeros : 32;
            write(step, 0);
            zeros -= step;
        }
        return true;
    }
    // Bits above the field would otherwise be ORed into the fields that follow.
    if (n < 32)
        value &= 0xFFFFFFFFu >> (32 - n);
    m_accumulator |= value << m_bitCount;
    m_bitCount += n;
    // With 30 bits held and n = 5, two bits complete the word and value >> 2 leaves three for the
    // next.
    if (m_bitCount >= 32) {
        writeWord(m_accumulator);
        m_bitCount -= 32;
        // The bits of value that did not fit start the next word.
        m_accumulator = m_bitCount > 0 ? value >> (n - m_bitCount) : 0;
    }
    return true;
}

bool BitWriter::flush()
{
    if (m_bitCount == 0)
        return true;
    m_stream->writeByte(uint8_t(m_accumulator));
    // For 17 held bits the count runs 17, 9, 1, which makes three bytes.
    while (m_bitCount > 8) {
        m_bitCount -= 8;
        m_accumulator >>= 8;
        m_stream->writeByte(uint8_t(m_accumulator));
    }
    // Emptied, so that a second flush cannot write the last byte again.
    m_accumulator = 0;
    m_bitCount = 0;
    return true;
}

void BitWriter::writeWord(uint32_t word)
{
    const uint8_t bytes[4] = {uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16),
                              uint8_t(word >> 24)};
    writeAll(*m_stream, bytes, 4);
}

}
