#pragma once

#include "os/io/OutputStream.h"

#include <cstdint>

namespace os {

// A write buffer in front of another output stream, which it owns and deletes. Only whole
// buffers reach the target, and large writes pass through without being copied. Write
// errors of the target surface from every operation but the destructor: callers that must
// know whether everything arrived call flush or close first.
class BufferedOutputStream : public OutputStream {
public:
    // Takes ownership of target (which must not be null). A buffer size of 0 counts as 1.
    BufferedOutputStream(OutputStream* target, uint32_t bufferSize);
    ~BufferedOutputStream() override;

    BufferedOutputStream(const BufferedOutputStream&) = delete;
    BufferedOutputStream& operator=(const BufferedOutputStream&) = delete;

    // Same as flush: the target is not closed.
    void close() override;
    // Writes the buffered bytes, then flushes the target.
    void flush() override;
    void writeByte(uint8_t byte) override;
    uint32_t write(const void* buffer, uint32_t count) override;
    uint64_t position() override;
    // Writes the buffered bytes where they belong, then seeks the target. Committing them
    // is flush's work: a seek does not make the target commit.
    bool seek(int64_t offset, int origin) override;

private:
    void writeBuffer();

    OutputStream* m_target = nullptr;
    uint8_t* m_buffer = nullptr;
    uint32_t m_bufferSize = 0;
    uint32_t m_fill = 0;
};

}
