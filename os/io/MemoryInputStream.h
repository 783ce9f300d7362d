#pragma once

#include "os/io/InputStream.h"

#include <cstdint>

namespace os {

// Moves a memory stream's offset for seek (origins 0 current, 1 start, 2 end of size).
// The new offset is kept even when it falls outside 0..size; the result says whether it
// lies inside. Inline: a bit reader seeks before each record it reads through calls.
inline bool seekMemoryOffset(int64_t& offset, uint64_t size, int64_t delta, int origin)
{
    int64_t base = 0;
    if (origin == 0)
        base = offset;
    else if (origin == 1)
        base = 0;
    else if (origin == 2)
        base = int64_t(size);
    else
        return offset >= 0 && uint64_t(offset) <= size;
    int64_t target = 0;
    if (__builtin_add_overflow(base, delta, &target))
        return false;
    offset = target;
    return target >= 0 && uint64_t(target) <= size;
}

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
    // Inline: every read starts with it.
    uint32_t remaining() const
    {
        if (!m_begin || m_offset < 0 || m_offset >= int64_t(m_size))
            return 0;
        return m_size - uint32_t(m_offset);
    }

    const uint8_t* m_begin = nullptr;
    uint32_t m_size = 0;
    int64_t m_offset = 0;
};

}
