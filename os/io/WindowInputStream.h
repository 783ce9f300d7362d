#pragma once

#include "os/io/InputStream.h"

#include <cstdint>

namespace os {

// A window onto the bytes [offset, offset + length) of another input stream, which it owns
// and deletes. Every access seeks the source to offset + position first, so several
// windows may share one source.
class WindowInputStream : public InputStream {
public:
    // Takes ownership of source; a null source, or a window that does not fit in 64 bits,
    // throws IOException.
    WindowInputStream(InputStream* source, uint64_t offset, uint64_t length);
    ~WindowInputStream() override;

    WindowInputStream(const WindowInputStream&) = delete;
    WindowInputStream& operator=(const WindowInputStream&) = delete;

    // Leaves the source open.
    void close() override;
    // The length of the window.
    uint64_t size() override;
    bool isEOF() override;
    uint32_t read(void* buffer, uint32_t count) override;
    int32_t readByte() override;
    int32_t peekByte() override;
    // The new position is kept even at or past the length, where the result is false.
    bool seek(int64_t offset, int origin) override;
    uint64_t position() override;

private:
    InputStream* m_source = nullptr;
    uint64_t m_offset = 0;
    uint64_t m_position = 0;
    uint64_t m_length = 0;
};

}
