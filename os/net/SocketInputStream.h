#pragma once

#include "os/io/InputStream.h"
#include "os/core/RefPtr.h"
#include "os/net/SocketConnection.h"

namespace os {

// Bytes received over a socket guard. The peer closing the connection ends the stream;
// socket errors throw os::SocketException with the socket's error text.
class SocketInputStream : public InputStream {
public:
    explicit SocketInputStream(const RefPtr<SocketConnection>& connection);
    ~SocketInputStream() override;

    void close() override;
    uint64_t size() override;
    bool isEOF() override;
    uint32_t read(void* buffer, uint32_t count) override;
    int32_t readByte() override;
    int32_t peekByte() override;
    bool seek(int64_t offset, int origin) override;
    uint64_t position() override;

private:
    [[noreturn]] void throwSocketError();

    RefPtr<SocketConnection> m_connection;
    uint64_t m_delivered = 0;
    int32_t m_held = -1;
};

}
