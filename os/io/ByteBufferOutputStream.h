#pragma once

#include "os/io/OutputStream.h"
#include "os/core/Vector.h"

#include <cstdint>

namespace os {

// Collects written bytes in a growable vector that it owns. Writes go to the position: after
// a seek back they replace the held bytes there and append what runs past the end; the
// position moves by what was written. A vector that cannot grow throws IOException, and
// then the held bytes are unchanged.
class ByteBufferOutputStream : public OutputStream {
public:
    explicit ByteBufferOutputStream(uint32_t initialCapacity);
    ~ByteBufferOutputStream() override;

    ByteBufferOutputStream(const ByteBufferOutputStream&) = delete;
    ByteBufferOutputStream& operator=(const ByteBufferOutputStream&) = delete;

    // Empties the bytes; their allocation is kept.
    void close() override;
    void flush() override;
    void writeByte(uint8_t byte) override;
    uint32_t write(const void* buffer, uint32_t count) override;
    uint64_t position() override;
    // Succeeds for a target inside 0..size; otherwise the position stays.
    bool seek(int64_t offset, int origin) override;

    // Hands the bytes up to the position to the caller, whose former vector the stream
    // takes and empties.
    void takeBytes(Vector<uint8_t>& bytes);

private:
    Vector<uint8_t> m_bytes;
    uint32_t m_position = 0;
};

}
