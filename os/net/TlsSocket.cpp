/*
 * Carries TLS records over a blocking TCP connection and lets one object connect again after a
 * loss. connect keeps a live secured connection or closes the old one, asks the permission hook,
 * then has handshake open a new guard and hand it to the engine through the transport. read and
 * write go straight to the engine, so they need a successful connect first. A failed handshake
 * stores its reason under the mutex for errorText, then closes.
 */
#include "os/net/TlsSocket.h"

#include "os/net/HostAddress.h"
#include "os/core/RefPtr.h"
#include "os/core/ScopedLock.h"
#include "os/net/Socket.h"
#include "os/net/SocketConnection.h"
#include "os/net/TlsCertificates.h"
#include "os/net/TlsEngine.h"
#include "os/net/TlsPermissionHook.h"

#include <algorithm>
#include <limits>

namespace os {

TlsPermissionHook::~TlsPermissionHook() = default;

namespace {

int32_t clampToInt32(size_t count)
{
    // Larger counts are cut, not wrapped to a negative number: 3,000,000,000 becomes
    // 2,147,483,647.
    return int32_t(std::min<size_t>(count, std::numeric_limits<int32_t>::max()));
}

// Records over the current connection guard: whole transfers; a peer that closed counts
// as a failure of the socket layer.
class GuardTransport : public TlsTransport {
public:
    int send(const uint8_t* bytes, size_t count) override
    {
        return guard ? guard->sendAll(bytes, clampToInt32(count), 0) : -1;
    }
    int receive(uint8_t* bytes, size_t count) override
    {
        if (!guard)
            return -1;
        const int32_t wanted = clampToInt32(count);
        const int32_t got = guard->recvAll(bytes, wanted, 0);
        // TlsTransport reports failure as -1, so 0 bytes counts as one only when at least 1 was
        // asked for.
        return got == 0 && wanted >= 1 ? -1 : got;
    }

    SocketConnection* guard = nullptr;
};

}

struct TlsSocket::State {
    State(HostAddress* address, TlsCaChain* caChain, TlsOwnCertificate* ownCertificate)
        : socket(address)
        , engine(caChain, ownCertificate)
    {
    }
    void releaseGuard()
    {
        // The transport's raw pointer goes first, so it never outlives the reference held in
        // guard.
        transport.guard = nullptr;
        guard = nullptr;
    }

    // Members are destroyed in reverse order: the guard goes before the socket it was opened on.
    Socket socket;
    TlsEngine engine;
    GuardTransport transport;
    RefPtr<SocketConnection> guard;
};

TlsSocket::TlsSocket(HostAddress* address, TlsPermissionHook* permission, TlsCaChain* caChain,
                     TlsOwnCertificate* ownCertificate)
    : m_state(new State(address, caChain, ownCertificate))
    , m_permission(permission)
    , m_caChain(caChain)
    , m_ownCertificate(ownCertificate)
{
}

TlsSocket::~TlsSocket()
{
    close();
    // The engine refers to the chain and the certificate: it goes first.
    delete m_state;
    delete m_ownCertificate;
    delete m_caChain;
}

Socket& TlsSocket::socket()
{
    return m_state->socket;
}

int32_t TlsSocket::read(void* buffer, int32_t count)
{
    return m_state->engine.read(buffer, size_t(std::max(count, 0)));
}

int32_t TlsSocket::write(const void* buffer, int32_t count)
{
    return m_state->engine.write(buffer, size_t(std::max(count, 0)));
}

int32_t TlsSocket::flush()
{
    // Records leave through blocking transfers: nothing is ever held back.
    return 0;
}

bool TlsSocket::connect(Event* cancel, int32_t* code)
{
    // A secured connection that turns writable within aliveWait (60,000 ms) is kept; the hook is
    // then not asked and code is not written.
    if (m_state->guard && m_state->engine.isSecured() && m_state->guard->waitWritable(aliveWait))
        return true;
    close();
    if (m_permission) {
        const int32_t answer = m_permission->askPermission(0, cancel);
        if (code)
            *code = answer;
        if (answer != 0)
            return false;
    }
    const bool secured = handshake(cancel);
    // Only a failure of the engine's handshake gives this code; a failed TCP connection or an
    // exception leaves code as it was.
    if (!secured && m_handshakeRefused && code)
        *code = handshakeRefused;
    return secured;
}

bool TlsSocket::handshake(Event* cancel)
{
    String text;
    m_handshakeRefused = false;
    try {
        const String host = m_state->socket.address() ? m_state->socket.address()->host() : String();
        m_state->guard = new SocketConnection(m_state->socket, cancel);
        if (!m_state->guard->isOpen()) {
            // The TCP connection failed: the socket layer's own reason says more than the
            // TLS layer's.
            text = m_state->socket.lastErrorText();
        } else {
            m_state->transport.guard = m_state->guard.get();
            if (m_state->engine.handshake(host, m_state->transport, text)) {
                setErrorText(String());
                return true;
            }
            m_handshakeRefused = true;
        }
    } catch (...) {
        text = String(u"Error: connection failed");
    }
    setErrorText(text);
    close();
    return false;
}

void TlsSocket::close()
{
    if (m_state->guard) {
        // The closing alert travels through the guard, so it must be sent before the guard is
        // released.
        m_state->engine.closeNotify();
        m_state->releaseGuard();
    }
    m_state->engine.reset();
}

bool TlsSocket::waitReadable(uint32_t timeoutMs)
{
    if (!m_state->guard)
        return false;
    // Bytes already decrypted no longer show on the socket, so waiting there first could time out
    // with data at hand.
    if (m_state->engine.bytesAvailable() > 0)
        return true;
    return m_state->guard->waitReadable(timeoutMs);
}

String TlsSocket::errorText()
{
    ScopedLock lock(m_mutex);
    // Copied under the lock, so setErrorText on another thread cannot replace the text midway.
    return String::detachCopy(m_errorText);
}

void TlsSocket::setErrorText(const String& text)
{
    ScopedLock lock(m_mutex);
    m_errorText = String::detachCopy(text);
}

}
