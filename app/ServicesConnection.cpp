/*
 * Builds the layers under the services session: a server address goes into a TLS socket, the
 * socket into the streams, and the streams into the session. Each constructor takes the layer
 * below it, so construction runs bottom up, while destruction starts with the session. The
 * endpoint begins with the built-in host and port, and fromSettings replaces them only where the
 * settings hold usable values.
 */
#include "app/ServicesConnection.h"
#include "ui/MessageBox.h"

#include "app/AppServicesSession.h"
#include "app/ServerAddress.h"
#include "os/core/ByteBuffer.h"
#include "os/net/Socket.h"
#include "os/net/SocketStreams.h"
#include "os/net/TlsCertificates.h"
#include "os/net/TlsSocket.h"
#include "os/text/TextConversion.h"
#include "services/ServicesPermissionHook.h"
#include "services/TrafficCounter.h"
#include "services/session/NoticePort.h"
#include "services/session/SessionListenerHub.h"
#include "services/session/WakeableTlsSocket.h"
#include "ui/MessageBox.h"
#include "ui/settings/Settings.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

// The session's TLS connection with TCP keepalive on its socket: the server may stay
// silent while idle, so only the probes find a link that died.
class KeepAliveTlsSocket : public session::WakeableTlsSocket {
public:
    using WakeableTlsSocket::WakeableTlsSocket;

    bool connect(os::Event* cancel, int32_t* code) override
    {
        // The options need the handle of an open socket, so the base class connects first.
        if (!WakeableTlsSocket::connect(cancel, code))
            return false;
        const int handle = socket().handle();
        if (handle != -1) {
            const int on = 1;
            setsockopt(handle, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
            // With 60 seconds idle and 6 probes 10 seconds apart, a link that died while silent is
            // given up after about 60 + 6 * 10 = 120 seconds.
            setsockopt(handle, IPPROTO_TCP, TCP_KEEPIDLE, &ServicesConnection::keepAliveIdle, sizeof(int));
            setsockopt(handle, IPPROTO_TCP, TCP_KEEPINTVL, &ServicesConnection::keepAliveInterval, sizeof(int));
            setsockopt(handle, IPPROTO_TCP, TCP_KEEPCNT, &ServicesConnection::keepAliveProbes, sizeof(int));
        }
        return true;
    }
};

os::TlsCaChain* caChainFor(const os::String& caFile)
{
    if (caFile.isEmpty())
        return nullptr;
    // A file that cannot be read leaves the chain empty: then no server is trusted.
    auto* chain = new os::TlsCaChain;
    os::ByteBuffer path;
    // A path that does not convert also leaves the chain empty, with the same result as an
    // unreadable file.
    if (os::toUtf8Buffer(caFile, path) > 0)
        chain->addFile(reinterpret_cast<const char*>(path.data()));
    return chain;
}

}

ServicesEndpoint::ServicesEndpoint()
    : host(ServicesConnection::defaultHost)
    , port(ServicesConnection::port)
{
}

ServicesEndpoint ServicesEndpoint::fromSettings()
{
    Settings& settings = Settings::instance();
    ServicesEndpoint endpoint;
    if (!settings.ServicesHost.get().isEmpty())
        endpoint.host = settings.ServicesHost.get();
    // Checked at 32 bits before it is narrowed: 65536 cast straight to 16 bits would become port
    // 0. Zero, negative and too large values keep the default port.
    const int32_t port = settings.ServicesPort.get();
    if (port > 0 && port < 65536)
        endpoint.port = uint16_t(port);
    endpoint.caFile = settings.ServicesCaFile.get();
    return endpoint;
}

ServicesConnection::ServicesConnection(TrafficCounter* counter, SessionIdSetting* sessionIdSetting,
                                       const ServicesEndpoint& endpoint, session::NoticePort* port)
{
    // The session takes the port by reference, so one must exist by then. m_ownPort is filled only
    // when the caller gave none.
    if (!port) {
        m_ownPort = os::OwnedPtr<session::NoticePort>(new session::ApplicationNoticePort);
        port = m_ownPort.get();
    }
    m_permissionHook = os::OwnedPtr<ServicesPermissionHook>(new ServicesPermissionHook());
    auto* address = new ServerAddress(endpoint.host, endpoint.port);
    auto* tls = new KeepAliveTlsSocket(address, m_permissionHook.get(), caChainFor(endpoint.caFile));
    m_streams = os::OwnedPtr<os::SocketStreams>(new os::SocketStreams(tls, counter));
    // Without a setting the session starts with id 0.
    int32_t sessionId = sessionIdSetting ? sessionIdSetting->load() : 0;
    m_session = os::OwnedPtr<AppServicesSession>(
        new AppServicesSession(m_streams.get(), sessionId, sessionIdSetting, *port));
    // A server that refuses the connection is told once per run of failures.
    m_session->hub().setFailureReporter([](const os::String& text) { showMessageText(text); });
}

ServicesConnection::~ServicesConnection()
{
    // The session's thread uses the streams: it goes first.
    m_session.reset();
    // The permission hook and the own notice port, which the socket and the session were given,
    // are members destroyed after this body, so they outlast both.
    m_streams.reset();
}
