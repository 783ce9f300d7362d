#pragma once

#include "os/io/InputStream.h"

#include <cstdint>

namespace os {

// Moves a memory stream's offset for seek (origins 0 current, 1 start, 2 end of size).
// The new offset is kept even when it falls outside 0..size; the result says whether it
// lies inside.
bool seekMemoryOffset(int64_t& offset, uint64_t size, int64_t delta, int origin);

// Reads a caller's bytes, which it does not own. The one input stream that throws at its
// end: readByte and peekByte raise EOFException there; read and readUInt32 return what is left.
class MemoryInputStream : public InputStream {
public:
    MemoryInputStream(const void* buffer, uint32_t size);

    // Detaches from the bytes; the size is still reported.
    void close() override;
    uint64_t size() override;
    bool isEOF() override;
    uint32_t read(void* buffer, uint32_t count) override;
    int32_t readByte() override;
    // Up to four bytes, little-endian; fewer at the end are zero-extended. Never throws.
    uint32_t readUInt32() override;
    int32_t peekByte() override;
    bool seek(int64_t offset, int origin) override;
    uint64_t position() override;
    InPlaceView inPlaceView() override;

private:
    // The bytes from the current offset to the end; 0 when the offset lies outside them.
    uint32_t remaining() const;

    const uint8_t* m_begin = nullptr;
    uint32_t m_size = 0;
    int64_t m_offset = 0;
};

}
