/*
 * Builds download sockets that ask for permission before connecting and slow down while traffic
 * jams are updating. The factory passes its counter, permission and throttle on to the sockets it
 * creates. mayConnect records why it refused, and lastErrorText turns that into the message.
 */
#include "services/clients/UpdateTrafficConnector.h"

#include "map/OnlineDataLayer.h"
#include "os/net/HostAddress.h"
#include "os/net/Url.h"
#include "os/sys/Event.h"
#include "os/sys/Thread.h"
#include "os/text/Translator.h"

namespace clients {

bool DownloadThrottle::jamsUpdating()
{
    OnlineDataLayer* jams = OnlineDataLayer::forKind(OnlineDataLayer::kindJams);
    return jams && jams->status() == UpdateSocketConnector::jamsUpdatingStatus;
}

void DownloadThrottle::sleep(uint32_t milliseconds)
{
    os::sleep(milliseconds);
}

UpdateSocketConnector::UpdateSocketConnector(os::HostAddress* address, TrafficCounter* counter,
                                             UpdateDownloadPermission* permission, DownloadThrottle* throttle)
    : CountingSocketConnector(address, true, counter, nullptr)
    , m_permission(permission)
    , m_throttle(throttle)
{
}

bool UpdateSocketConnector::mayConnect(os::Event* cancel)
{
    if (!CountingSocketConnector::mayConnect(cancel))
        return false;
    // A cancelled connection ends here, before the user is asked anything.
    if (cancel && cancel->isSet())
        return false;
    // A refusal here ends the check, so the roaming question is not put as well.
    if (m_permission && !m_permission->mayDownloadUpdatesOverGprs(cancel)) {
        m_gprsRefused = true;
        return false;
    }
    if (!m_permission || m_permission->mayDownloadUpdatesInRoaming(cancel))
        return true;
    m_roamingRefused = true;
    return false;
}

os::String UpdateSocketConnector::lastErrorText()
{
    if (m_gprsRefused)
        return os::Translator::instance().translate(u"User disabled connection over GPRS.");
    if (m_roamingRefused)
        return os::Translator::instance().translate(u"User disabled connection.");
    return CountingSocketConnector::lastErrorText();
}

// Waits before the transfer, by the size asked for and not by what is really moved: a 4096-byte
// buffer costs 400 ms even if fewer bytes arrive.
void UpdateSocketConnector::holdBack(int32_t length)
{
    if (m_throttle && m_throttle->jamsUpdating())
        m_throttle->sleep(throttleDelay(length));
}

int32_t UpdateSocketConnector::send(const void* buffer, int32_t count, int32_t flags)
{
    holdBack(count);
    return CountingSocketConnector::send(buffer, count, flags);
}

int32_t UpdateSocketConnector::recv(void* buffer, int32_t count, int32_t flags)
{
    holdBack(count);
    return CountingSocketConnector::recv(buffer, count, flags);
}

os::Socket* UpdateTrafficConnector::connect(const os::Url& target)
{
    return new UpdateSocketConnector(new os::HostAddress(target.host(), target.port()), m_counter, m_permission,
                                     m_throttle);
}

}
