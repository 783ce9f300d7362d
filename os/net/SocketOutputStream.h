/*
 * Declares an output stream that shares its guard, so the socket stays locked until the last
 * holder lets go.
 */
#pragma once

#include "os/io/OutputStream.h"
#include "os/core/RefPtr.h"
#include "os/net/SocketConnection.h"

namespace os {

// Bytes sent over a socket guard; failures throw os::SocketException.
class SocketOutputStream : public OutputStream {
public:
    explicit SocketOutputStream(const RefPtr<SocketConnection>& connection);
    ~SocketOutputStream() override;

    void close() override;
    void flush() override;
    void writeByte(uint8_t byte) override;
    uint32_t write(const void* buffer, uint32_t count) override;
    uint64_t position() override;
    bool seek(int64_t offset, int origin) override;

private:
    // Empty after close().
    RefPtr<SocketConnection> m_connection;
    // Counts successful writes; one that throws adds nothing.
    uint64_t m_written = 0;
};

}
