#pragma once

#include "os/io/InputStream.h"

#include <cstdint>

namespace os {

// A read buffer in front of another input stream, which it owns and deletes. Loads end on
// multiples of the block size in the source, and large reads go straight into the
// caller's buffer. The buffer holds the source bytes [end offset - fill, end offset).
class BufferedInputStream : public InputStream {
public:
    // Takes ownership of source (which must not be null) and starts at its position. A
    // block size of 0 counts as 1.
    BufferedInputStream(InputStream* source, uint32_t blockSize);
    ~BufferedInputStream() override;

    BufferedInputStream(const BufferedInputStream&) = delete;
    BufferedInputStream& operator=(const BufferedInputStream&) = delete;

    // Closes the source.
    void close() override;
    uint64_t size() override;
    bool isEOF() override;
    uint32_t read(void* buffer, uint32_t count) override;
    int32_t readByte() override;
    // 0xFFFFFFFF when no byte is left; fewer than four bytes are zero-extended.
    uint32_t readUInt32() override;
    int32_t peekByte() override;
    // Moves inside the buffer when the target is buffered; otherwise the next read loads
    // from the target. False only for a target before the start.
    bool seek(int64_t offset, int origin) override;
    uint64_t position() override;
    InPlaceView inPlaceView() override;

    // Loads the buffer from the end offset up to the next block boundary; false when
    // nothing came.
    bool refill();
    // Drops the buffered bytes.
    void reset();

private:
    InputStream* m_source = nullptr;
    uint8_t* m_buffer = nullptr;
    uint32_t m_blockSize = 0;
    uint32_t m_cursor = 0;
    uint32_t m_fill = 0;
    uint64_t m_endOffset = 0;
};

}
