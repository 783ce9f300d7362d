#pragma once

#include "os/core/ByteOrder.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace os {
class InputStream;
}

// Reads fields of up to 32 bits at any bit of a stream, bits taken low first from bytes in
// order (as os::BitReader takes them): straight from the bytes when the stream holds all of
// them in memory, else through a seek and a read of the few bytes under the field. Bytes
// beyond the stream's end read as zero. For lookups that jump from record to record, where
// a BitReader made per field would seek and load a word each time. The stream is not to be
// read by others while the reader is in use: its bytes in memory are taken once, when made.
class BitFieldReader {
public:
    explicit BitFieldReader(os::InputStream& stream);

    // The width bits (0..32; a wider field gives its low 32) from bit `bit` of the stream.
    // Inline where the eight bytes from the field's first lie in memory.
    uint32_t read(uint64_t bit, uint32_t width)
    {
        const uint64_t byte = bit / 8;
        if (byte >= m_windowEnd || width > 32)
            return readSlow(bit, width);
        return fromWindow(m_bytes + byte, uint32_t(bit % 8), width);
    }

    // Whether the stream's bytes lie in memory (reads do not go through the stream).
    bool inMemory() const { return m_bytes != nullptr; }
    // The bytes in memory (null when not), and the end of the bytes at which read takes a
    // field from an eight-byte window (0 when it never does): for a cursor that keeps both
    // at hand over a long run of fields.
    const uint8_t* bytes() const { return m_bytes; }
    uint64_t windowEnd() const { return m_windowEnd; }
    // A field from the eight bytes at window, starting at bit shift (0..7) of the first.
    static uint32_t fromWindow(const uint8_t* window, uint32_t shift, uint32_t width)
    {
        // At most 7 + 32 bits of the window; a width of 0 masks all of them away.
        return uint32_t(windowBits(window, shift) & ((uint64_t(1) << width) - 1));
    }
    // The eight bytes at window from bit shift (0..7) of the first on: 57 bits or more.
    // One load of the eight bytes, low byte first as os::loadU64 takes them (which the
    // compiler does not always inline into a long decoding loop).
    static uint64_t windowBits(const uint8_t* window, uint32_t shift)
    {
        uint64_t word;
        std::memcpy(&word, window, 8);
        if constexpr (std::endian::native == std::endian::big)
            word = __builtin_bswap64(word);
        return word >> shift;
    }

private:
    uint32_t readSlow(uint64_t bit, uint32_t width);

    os::InputStream* m_stream;
    // The whole stream, when it lies in memory; null otherwise.
    const uint8_t* m_bytes = nullptr;
    uint64_t m_size = 0;
    // The bytes before which an eight-byte window lies in memory: 0 when none does.
    uint64_t m_windowEnd = 0;
};
