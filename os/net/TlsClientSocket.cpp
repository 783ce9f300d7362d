#include "os/net/TlsClientSocket.h"

#include "os/sys/Event.h"
#include "os/net/HostAddress.h"
#include "os/net/TlsCertificates.h"
#include "os/net/TlsEngine.h"

#include <algorithm>
#include <limits>

namespace os {

// Records over the plain TCP send and recv of the socket, waiting (in the socket's
// cancellable slices, up to its I/O time-out) while the socket would block.
class TlsClientSocket::Transport : public TlsTransport {
public:
    explicit Transport(TlsClientSocket& socket)
        : m_socket(socket)
    {
    }
    int send(const uint8_t* bytes, size_t count) override
    {
        const int32_t wanted = clamp(count);
        int32_t done = 0;
        while (done < wanted) {
            const int32_t sent = m_socket.Socket::send(bytes + done, wanted - done, 0);
            if (sent > 0) {
                done += sent;
                continue;
            }
            if (sent == 0 || !waitAfter(false))
                return -1;
        }
        return done;
    }
    int receive(uint8_t* bytes, size_t count) override
    {
        const int32_t wanted = clamp(count);
        for (;;) {
            const int32_t got = m_socket.Socket::recv(bytes, wanted, 0);
            if (got >= 0)
                return got;
            if (!waitAfter(true))
                return -1;
        }
    }

    Event* cancel = nullptr;

private:
    static int32_t clamp(size_t count)
    {
        return int32_t(std::min<size_t>(count, std::numeric_limits<int32_t>::max()));
    }
    // After a failed transfer: waits when the socket would block, else gives up.
    bool waitAfter(bool read)
    {
        if (Socket::systemError() != SocketError::wouldBlock)
            return false;
        if (m_socket.waitReady(read, !read, cancel, m_socket.ioTimeout()))
            return true;
        // A cancelled wait must not look like a socket that would block.
        if (Socket::systemError() == SocketError::wouldBlock)
            Socket::setSystemError(SocketError::interrupted);
        return false;
    }

    TlsClientSocket& m_socket;
};

TlsClientSocket::TlsClientSocket(HostAddress* address, TlsCaChain* caChain)
    : Socket(address)
    , m_caChain(caChain)
    , m_engine(new TlsEngine(caChain, nullptr))
    , m_transport(new Transport(*this))
{
}

TlsClientSocket::~TlsClientSocket()
{
    close();
    delete m_transport;
    delete m_engine;
    delete m_caChain;
}

String TlsClientSocket::lastErrorText()
{
    if (!m_tlsError.isEmpty())
        return m_tlsError;
    return Socket::lastErrorText();
}

bool TlsClientSocket::mayConnect(Event* cancel)
{
    // A new attempt forgets the TLS reason of the previous one.
    m_tlsError.clear();
    return Socket::mayConnect(cancel);
}

bool TlsClientSocket::connected(Event* cancel)
{
    m_transport->cancel = cancel;
    const String host = address() ? address()->host() : String();
    return m_engine->handshake(host, *m_transport, m_tlsError);
}

int32_t TlsClientSocket::failed(int result)
{
    // The transport's own failure already left its reason as the socket error.
    if (result != -1 || Socket::systemError() == SocketError::wouldBlock ||
        Socket::systemError() == SocketError::success)
        Socket::setSystemError(SocketError::connectionAborted);
    return -1;
}

int32_t TlsClientSocket::send(const void* buffer, int32_t count, int32_t)
{
    // The TLS state of a closed connection is only dropped by the next handshake: the
    // socket may close in the middle of a library call (a failed wait closes it).
    if (!isOpen() || !m_engine->isSecured()) {
        Socket::setSystemError(SocketError::notConnected);
        return -1;
    }
    int result;
    do {
        result = m_engine->write(buffer, size_t(std::max(count, 0)));
    } while (result == MBEDTLS_ERR_SSL_WANT_READ || result == MBEDTLS_ERR_SSL_WANT_WRITE);
    return result >= 0 ? result : failed(result);
}

int32_t TlsClientSocket::recv(void* buffer, int32_t count, int32_t)
{
    // The TLS state of a closed connection is only dropped by the next handshake: the
    // socket may close in the middle of a library call (a failed wait closes it).
    if (!isOpen() || !m_engine->isSecured()) {
        Socket::setSystemError(SocketError::notConnected);
        return -1;
    }
    int result;
    do {
        result = m_engine->read(buffer, size_t(std::max(count, 0)));
    } while (result == MBEDTLS_ERR_SSL_WANT_READ || result == MBEDTLS_ERR_SSL_WANT_WRITE);
    // A closing alert or a peer that closed ends the data; the HTTP layer knows whether
    // everything came.
    if (result == MBEDTLS_ERR_SSL_PEER_CLOSE_NOTIFY)
        return 0;
    return result >= 0 ? result : failed(result);
}

}
