#include "app/ServicesConnection.h"

#include "app/AppServicesSession.h"
#include "app/ServerAddress.h"
#include "os/net/SocketStreams.h"
#include "os/net/TlsSocket.h"
#include "services/ServicesPermissionHook.h"
#include "services/TrafficCounter.h"

ServicesConnection::ServicesConnection(TrafficCounter* counter, SessionIdSetting* sessionIdSetting,
                                       const os::String& host)
{
    m_permissionHook = new ServicesPermissionHook();
    auto* address = new ServerAddress(host, port);
    auto* tls = new os::TlsSocket(address, m_permissionHook);
    m_streams = new os::SocketStreams(tls, counter);
    int32_t sessionId = sessionIdSetting ? sessionIdSetting->load() : 0;
    m_session = new AppServicesSession(m_streams, sessionId, sessionIdSetting);
}

ServicesConnection::~ServicesConnection()
{
    delete m_session;
    delete m_streams;
    delete m_permissionHook;
}
