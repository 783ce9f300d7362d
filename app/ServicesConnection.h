#pragma once

#include "os/core/String.h"

#include <cstdint>

class AppServicesSession;
class ServicesPermissionHook;
class SessionIdSetting;
class TrafficCounter;

namespace os {
class SocketStreams;
}

// The application's connection to the services server: the permission hook, the socket
// streams over one TLS connection and the session. Built once at start-up under the
// application's services lock.
class ServicesConnection {
public:
    // The counter and the setting are not owned (either may be null). The session starts
    // with the stored session id.
    ServicesConnection(TrafficCounter* counter, SessionIdSetting* sessionIdSetting,
                       const os::String& host = os::String(defaultHost));
    virtual ~ServicesConnection();
    ServicesConnection(const ServicesConnection&) = delete;
    ServicesConnection& operator=(const ServicesConnection&) = delete;

    ServicesPermissionHook& permissionHook() const { return *m_permissionHook; }
    os::SocketStreams& streams() const { return *m_streams; }
    AppServicesSession& session() const { return *m_session; }

    // The deployment's services server; the port is fixed.
    static constexpr const char16_t* defaultHost = u"services.kestrun.invalid";
    static constexpr uint16_t port = 7390;

private:
    ServicesPermissionHook* m_permissionHook;
    os::SocketStreams* m_streams;
    AppServicesSession* m_session;
};
