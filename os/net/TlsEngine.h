#pragma once

#include "os/core/String.h"

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/pk.h>
#include <mbedtls/ssl.h>
#include <mbedtls/x509_crt.h>

#include <cstddef>
#include <cstdint>

namespace os {

class TlsCaChain;
class TlsOwnCertificate;

struct TlsCaChainData {
    mbedtls_x509_crt chain;
};

struct TlsOwnCertificateData {
    mbedtls_x509_crt certificate;
    mbedtls_pk_context key;
    bool loaded = false;
};

// Where the TLS layer's records go: blocking transfers that return the bytes moved, or -1
// when the socket layer failed (closed, cancelled, timed out).
class TlsTransport {
public:
    virtual ~TlsTransport();
    virtual int send(const uint8_t* bytes, size_t count) = 0;
    virtual int receive(uint8_t* bytes, size_t count) = 0;
};

// The client side of a TLS connection: configuration, handshake with certificate and host
// name verification, record transfer and session resumption. Used by the TLS sockets.
class TlsEngine {
public:
    // Neither chain nor certificate is owned; a null chain means the configured default.
    TlsEngine(TlsCaChain* caChain, TlsOwnCertificate* ownCertificate);
    ~TlsEngine();
    TlsEngine(const TlsEngine&) = delete;
    TlsEngine& operator=(const TlsEngine&) = delete;

    // Runs a new handshake with the server host over the transport and verifies the
    // server. True when the connection is secured; otherwise errorText says why and the
    // context is freed. An empty host name is refused before anything is sent: without
    // it the certificate cannot be matched to the server.
    bool handshake(const String& host, TlsTransport& transport, String& errorText);
    bool isSecured() const { return m_secured; }

    // The library's results: bytes moved, or a negative library code (-1 passes the
    // transport's failure through).
    int read(void* buffer, size_t count);
    int write(const void* buffer, size_t count);
    // Decrypted bytes waiting to be read.
    size_t bytesAvailable() const;
    // Sends the closing alert (when secured) and frees the context.
    void closeNotify();
    // Frees the context; the session kept for resumption survives.
    void reset();

    // Cipher suites offered, in order of preference: forward-secret AEAD suites only.
    static const int cipherSuites[];
    // Smallest prime of a DHE group the client accepts: the library's default lets
    // 1,024-bit groups through.
    static constexpr unsigned minDhBits = 2048;
    // A kept session is offered again for this long.
    static constexpr uint32_t sessionLifetimeMs = 600000;

private:
    int configure();
    void keepSession();
    static String verificationText(uint32_t flags, const String& host);

    TlsCaChain* m_caChain;
    TlsOwnCertificate* m_ownCertificate;
    TlsCaChain* m_defaultChain = nullptr;
    bool m_configured = false;
    bool m_contextReady = false;
    bool m_secured = false;
    mbedtls_entropy_context m_entropy;
    mbedtls_ctr_drbg_context m_random;
    mbedtls_ssl_config m_config;
    mbedtls_ssl_context m_context;
    mbedtls_ssl_session m_session;
    bool m_haveSession = false;
    uint32_t m_sessionTick = 0;
};

}
