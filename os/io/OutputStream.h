#pragma once

#include "os/core/Object.h"

#include <cstdint>

namespace os {

// A sink of bytes. Seek origins as for InputStream (0 current, 1 start, 2 end).
class OutputStream : public Object {
public:
    OutputStream() = default;
    ~OutputStream() override;

    virtual void close() = 0;
    virtual void flush() = 0;
    virtual void writeByte(uint8_t byte) = 0;
    // Writes up to count bytes; returns the number taken, which may be fewer
    // than count but is at least one unless the stream throws.
    virtual uint32_t write(const void* buffer, uint32_t count) = 0;
    virtual uint64_t position() = 0;
    virtual bool seek(int64_t offset, int origin) = 0;
};

// Writes all count bytes of buffer, calling write until the stream has taken them.
void writeAll(OutputStream& stream, const void* buffer, uint32_t count);

}
