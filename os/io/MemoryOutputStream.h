#pragma once

#include "os/io/OutputStream.h"

#include <cstdint>

namespace os {

// Writes into a caller's fixed buffer, which it does not own. A byte that does not fit
// throws IOException; a write that fits partly writes the part.
class MemoryOutputStream : public OutputStream {
public:
    MemoryOutputStream(void* buffer, uint32_t capacity);
    ~MemoryOutputStream() override;

    // Detaches from the buffer; nothing fits afterwards.
    void close() override;
    void flush() override;
    void writeByte(uint8_t byte) override;
    uint32_t write(const void* buffer, uint32_t count) override;
    uint64_t position() override;
    bool seek(int64_t offset, int origin) override;

private:
    // The free bytes from the current offset to the capacity; 0 outside the buffer.
    uint32_t room() const;

    uint8_t* m_begin = nullptr;
    uint32_t m_capacity = 0;
    int64_t m_offset = 0;
};

}
