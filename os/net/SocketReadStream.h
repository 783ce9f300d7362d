#pragma once

#include "os/io/InputStream.h"

namespace os {

class TrafficListener;
class SecureConnection;

// The services session's input over the encrypted connection. A failed read throws
// os::EStreamReadTimeout (socket failure or wait ran out) or os::EStreamException.
class SocketReadStream : public InputStream {
public:
    // Neither is owned; the counter may be null.
    SocketReadStream(SecureConnection& connection, TrafficListener* counter);
    ~SocketReadStream() override;

    void close() override;
    uint64_t size() override;
    bool isEOF() override;
    uint32_t read(void* buffer, uint32_t count) override;
    int32_t readByte() override;
    int32_t peekByte() override;
    bool seek(int64_t offset, int origin) override;
    uint64_t position() override;

private:
    TrafficListener* m_counter;
    int32_t m_held = -1;
    uint64_t m_delivered = 0;
    SecureConnection& m_connection;
};

}
