#pragma once

#include "os/core/OwnedPtr.h"
#include "os/core/String.h"

#include <cstdint>

class AppServicesSession;
class ServicesPermissionHook;
class SessionIdSetting;
class TrafficCounter;

namespace os {
class SocketStreams;
}

namespace session {
class NoticePort;
}

// Where the services server is: its host and port, and the CA file its certificate is
// checked against (empty: the program's default bundle).
struct ServicesEndpoint {
    os::String host;
    uint16_t port;
    os::String caFile;

    ServicesEndpoint();
    // The ServicesHost, ServicesPort and ServicesCaFile settings.
    static ServicesEndpoint fromSettings();
};

// The application's connection to the services server: the permission hook, the socket
// streams over one TLS connection (with TCP keepalive, so that a dead link is found while
// the server is silent) and the session. Built once at start-up under the application's
// services lock.
class ServicesConnection {
public:
    // The counter, the setting and the port are not owned (each may be null; without a
    // port the session's notices go to the application object). The session starts with
    // the stored session id.
    ServicesConnection(TrafficCounter* counter, SessionIdSetting* sessionIdSetting,
                       const ServicesEndpoint& endpoint = ServicesEndpoint(), session::NoticePort* port = nullptr);
    virtual ~ServicesConnection();
    ServicesConnection(const ServicesConnection&) = delete;
    ServicesConnection& operator=(const ServicesConnection&) = delete;

    ServicesPermissionHook& permissionHook() const { return *m_permissionHook; }
    os::SocketStreams& streams() const { return *m_streams; }
    AppServicesSession& session() const { return *m_session; }

    // The deployment's services server, unless the settings name another.
    static constexpr const char16_t* defaultHost = u"services.kestrun.invalid";
    static constexpr uint16_t port = 7390;

    // TCP keepalive of the session socket: idle time, probe interval (seconds), probes.
    static constexpr int keepAliveIdle = 60;
    static constexpr int keepAliveInterval = 10;
    static constexpr int keepAliveProbes = 6;

private:
    os::OwnedPtr<session::NoticePort> m_ownPort;
    os::OwnedPtr<ServicesPermissionHook> m_permissionHook;
    os::OwnedPtr<os::SocketStreams> m_streams;
    os::OwnedPtr<AppServicesSession> m_session;
};
