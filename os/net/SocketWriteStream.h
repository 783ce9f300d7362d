#pragma once

#include "os/io/OutputStream.h"

namespace os {

class TrafficListener;
class SecureConnection;

// The services session's output over the encrypted connection; a failed write throws
// os::EStreamWriteFailed.
class SocketWriteStream : public OutputStream {
public:
    // Neither is owned; the counter may be null.
    SocketWriteStream(SecureConnection& connection, TrafficListener* counter);
    ~SocketWriteStream() override;

    void close() override;
    void flush() override;
    void writeByte(uint8_t byte) override;
    uint32_t write(const void* buffer, uint32_t count) override;
    uint64_t position() override;
    bool seek(int64_t offset, int origin) override;

private:
    TrafficListener* m_counter;
    uint64_t m_written = 0;
    SecureConnection& m_connection;
};

}
