#pragma once

#include <cstddef>
#include <cstdint>

namespace os {

// A bounds-checked read position over a caller's bytes (not owned). Binary readers take
// every field of outside data through one of these instead of doing pointer arithmetic
// of their own. Multi-byte values are little-endian unless the name ends in BE; they are
// assembled byte by byte, so the data needs no alignment.
//
// Every read comes in two forms. tryX reports an overrun by returning false and leaves
// the cursor where it was; X calls the overrun handler given at construction, which
// throws the caller's exception (os::EOFException when no handler was given). An overrun
// never moves the cursor.
class ByteCursor {
public:
    // Throws the exception that the reader reports bad input with. Should it return, the
    // cursor throws os::EOFException itself.
    using OverrunHandler = void (*)();

    ByteCursor() = default;
    ByteCursor(const void* data, size_t size, OverrunHandler onOverrun = nullptr);

    const uint8_t* data() const { return m_data; }
    size_t size() const { return m_size; }
    size_t position() const { return m_position; }
    size_t remaining() const { return m_size - m_position; }
    bool atEnd() const { return m_position == m_size; }
    // Whether count more bytes lie between the position and the end.
    bool has(size_t count) const { return count <= m_size - m_position; }
    OverrunHandler overrunHandler() const { return m_onOverrun; }

    // Moves to an offset from the start; the end itself is a valid position.
    bool trySeek(size_t position);
    void seek(size_t position);
    bool trySkip(size_t count);
    void skip(size_t count);

    bool tryU8(uint8_t& value);
    bool tryU16(uint16_t& value);
    bool tryU32(uint32_t& value);
    bool tryU64(uint64_t& value);
    bool tryU16BE(uint16_t& value);
    bool tryU32BE(uint32_t& value);
    bool tryBytes(void* out, size_t count);
    // Points at count bytes in place and moves past them.
    bool tryTake(const uint8_t*& out, size_t count);
    // A cursor over the next count bytes (with this cursor's handler); this one moves past them.
    bool trySub(ByteCursor& out, size_t count);

    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    uint64_t u64();
    int8_t i8();
    int16_t i16();
    int32_t i32();
    int64_t i64();
    uint16_t u16BE();
    uint32_t u32BE();
    void bytes(void* out, size_t count);
    const uint8_t* take(size_t count);
    ByteCursor sub(size_t count);

    // A cursor at the start of bytes [offset, offset + length) of the whole range, with
    // this cursor's handler; this cursor does not move.
    bool tryRange(ByteCursor& out, size_t offset, size_t length) const;
    ByteCursor range(size_t offset, size_t length) const;

private:
    [[noreturn]] void overrun() const;
    // The next count bytes, or null (nothing moved) when fewer are left.
    const uint8_t* advance(size_t count);

    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
    size_t m_position = 0;
    OverrunHandler m_onOverrun = nullptr;
};

}
