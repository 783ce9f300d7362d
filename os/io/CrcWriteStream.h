#pragma once

#include "os/io/OutputStream.h"

#include <cstdint>

namespace os {

// Writes a CRC-guarded file through another output stream: the tag "CRC2", the bytes
// written, and on close the CRC-32 of tag and body, lowest byte first.
class CrcWriteStream : public OutputStream {
public:
    // Takes ownership of target and writes the tag through itself.
    explicit CrcWriteStream(OutputStream* target);
    // Closes (a failing trailer is dropped), then deletes the target.
    ~CrcWriteStream() override;

    CrcWriteStream(const CrcWriteStream&) = delete;
    CrcWriteStream& operator=(const CrcWriteStream&) = delete;

    // Appends the trailer and flushes the target; nothing when already closed.
    void close() override;
    void flush() override;
    // Bytes after close are refused: write takes none and writeByte throws IOException.
    void writeByte(uint8_t byte) override;
    uint32_t write(const void* buffer, uint32_t count) override;
    // The body bytes written so far.
    uint64_t position() override;
    // Not supported.
    bool seek(int64_t offset, int origin) override;

    static constexpr uint32_t tagCrc1 = 0x31435243;  // "CRC1"
    static constexpr uint32_t tagCrc2 = 0x32435243;  // "CRC2"

private:
    OutputStream* m_target;
    uint32_t m_crc = 0xFFFFFFFFu;
    bool m_closed = false;
};

}
