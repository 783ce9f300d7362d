#pragma once

#include "os/net/Socket.h"
#include "os/core/String.h"

#include <cstdint>

namespace os {

class Event;
class TlsCaChain;
class TlsEngine;

// A socket whose bytes travel inside TLS, for the HTTP client's https targets: connect
// adds the handshake and the verification of the server's certificate and host name, and
// send and recv carry application data. Nothing is ever sent in clear text.
class TlsClientSocket : public Socket {
public:
    // Owns the address and the chain; a null chain means the program's configured one.
    explicit TlsClientSocket(HostAddress* address, TlsCaChain* caChain = nullptr);
    ~TlsClientSocket() override;

    // The TLS failure text when the last failure was one of the TLS layer, else the
    // socket layer's text.
    String lastErrorText() override;
    bool mayConnect(Event* cancel) override;
    bool connected(Event* cancel) override;
    int32_t send(const void* buffer, int32_t count, int32_t flags) override;
    int32_t recv(void* buffer, int32_t count, int32_t flags) override;

private:
    class Transport;
    int32_t failed(int result);

    TlsCaChain* m_caChain;
    TlsEngine* m_engine;
    Transport* m_transport;
    String m_tlsError;
};

}
