#pragma once

#include "os/core/Mutex.h"
#include "os/net/SecureConnection.h"
#include "os/core/String.h"

#include <cstdint>

namespace os {

class Event;
class HostAddress;
class Socket;
class TlsCaChain;
class TlsOwnCertificate;
class TlsPermissionHook;

// The encrypted client connection of the online services session: TCP from os::Socket
// with TLS on top. The server certificate is always verified, against the given CA chain
// or the program's configured one, and must name the host of the address.
class TlsSocket : public SecureConnection {
public:
    // Owns the address, the chain and the certificate (each may be null); the hook is not
    // owned and may be null.
    TlsSocket(HostAddress* address, TlsPermissionHook* permission, TlsCaChain* caChain = nullptr,
              TlsOwnCertificate* ownCertificate = nullptr);
    ~TlsSocket() override;

    int32_t read(void* buffer, int32_t count) override;
    int32_t write(const void* buffer, int32_t count) override;
    int32_t flush() override;
    bool connect(Event* cancel, int32_t* code = nullptr) override;
    void close() override;
    // Also true at once when decrypted bytes are already waiting.
    bool waitReadable(uint32_t timeoutMs) override;
    String errorText() override;

    // The TCP socket underneath (its time-outs can be set).
    Socket& socket();

    static constexpr uint32_t aliveWait = 60000;

private:
    struct State;

    bool handshake(Event* cancel);
    void setErrorText(const String& text);

    State* m_state;
    TlsPermissionHook* m_permission;
    Mutex m_mutex;
    String m_errorText;
    // The last handshake reached the server, which refused it.
    bool m_handshakeRefused = false;
    TlsCaChain* m_caChain;
    TlsOwnCertificate* m_ownCertificate;
};

}
