#pragma once

#include "os/core/ByteOrder.h"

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
        if (!m_bytes || byte >= m_size || m_size - byte < 8 || width == 0 || width > 32)
            return readSlow(bit, width);
        uint8_t window[8];
        std::memcpy(window, m_bytes + byte, 8);
        return uint32_t((os::loadU64(window) >> (bit % 8)) & (0xFFFFFFFFu >> (32 - width)));
    }

    // Whether the stream's bytes lie in memory (reads do not go through the stream).
    bool inMemory() const { return m_bytes != nullptr; }

private:
    uint32_t readSlow(uint64_t bit, uint32_t width);

    os::InputStream* m_stream;
    // The whole stream, when it lies in memory; null otherwise.
    const uint8_t* m_bytes = nullptr;
    uint64_t m_size = 0;
};
