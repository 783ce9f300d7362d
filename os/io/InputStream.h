#pragma once

#include "os/core/Object.h"

#include <cstdint>

namespace os {

// Seek origins shared by every stream of the program.
enum SeekOrigin : int {
    seekCurrent = 0,
    seekStart = 1,
    seekEnd = 2,
};

// Bytes a stream holds in memory, seen through the stream's own fields so that a reader can
// take them in place: the bytes (*data)[0, *size), with the position at *data + cursor, where
// cursor is *cursor32 or *cursor64 (exactly one is set). Taking the bytes at the cursor and
// moving it over them is the same as reading them. The fields change with every call
// to the stream; a null *data or a cursor outside the bytes means none are at hand.
// A 32-bit cursor is set for a window of the stream (a buffer, a block); a 64-bit one only
// where the bytes are the whole stream, so that it is the stream's position and setting it
// is the same as seeking there. A window may also name where it ends in the stream (end:
// the position just behind its bytes, so that they start at *end - *size); then putting the
// 32-bit cursor on a byte inside them is the same as seeking to that byte.
struct InPlaceView {
    const uint8_t* const* data = nullptr;
    const uint32_t* size = nullptr;
    uint32_t* cursor32 = nullptr;
    int64_t* cursor64 = nullptr;
    const uint64_t* end = nullptr;

    bool isEmpty() const { return data == nullptr; }

    // Where the count bytes from the stream's position `position` on lie among the bytes:
    // their offset there, or -1 where not all of them are at hand (no bytes, or a window
    // that does not name where it lies in the stream).
    int64_t offsetOf(uint64_t position, uint64_t count) const
    {
        if (data == nullptr || *data == nullptr)
            return -1;
        uint64_t start = 0;
        if (cursor64 == nullptr) {
            if (end == nullptr)
                return -1;
            start = *end - *size;
        }
        if (position < start || position - start > *size || count > *size - (position - start))
            return -1;
        return int64_t(position - start);
    }
};

// A source of bytes. Streams are owned by whoever created them and are deleted
// through the virtual destructor.
class InputStream : public Object {
public:
    InputStream() = default;
    ~InputStream() override;

    virtual void close() = 0;
    virtual uint64_t size() = 0;
    virtual bool isEOF() = 0;
    // Reads up to count bytes into buffer; returns the number delivered.
    virtual uint32_t read(void* buffer, uint32_t count) = 0;
    // The next byte 0..255, or -1 when none is left.
    virtual int32_t readByte() = 0;
    // The next four bytes, little-endian. The default reads four bytes into a
    // zeroed word, so a short read leaves the missing high bytes zero.
    virtual uint32_t readUInt32();
    // The next byte without consuming it, or -1 when none is left.
    virtual int32_t peekByte() = 0;
    // Moves to offset from origin (see SeekOrigin); returns whether the new position is valid.
    virtual bool seek(int64_t offset, int origin) = 0;
    virtual uint64_t position() = 0;
    // The view on bytes in memory, for streams that hold them; empty by default. The view
    // lives as long as the stream.
    virtual InPlaceView inPlaceView();
};

// Reads exactly count bytes into buffer, calling read until they came; false when the
// stream ends first.
bool readFully(InputStream& stream, void* buffer, uint32_t count);

}
