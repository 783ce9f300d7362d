/*
 * Lets the settings page drive a friends service that may be absent, and passes the service's
 * state changes on to the page's listeners. The object registers itself with the service for its
 * whole lifetime, so the service must outlive it. Without a service the commands do nothing and
 * the state reads as off.
 */
#include "app/AppFriendsSettings.h"

#include "ui/settings/Settings.h"

#include <algorithm>

AppFriendsSettings::AppFriendsSettings(friends::FriendsService* service)
    : m_service(service)
{
    if (m_service)
        m_service->addListener(this);
}

AppFriendsSettings::~AppFriendsSettings()
{
    if (m_service)
        m_service->removeListener(this);
}

void AppFriendsSettings::turnOn()
{
    if (m_service)
        m_service->turnOn();
}

void AppFriendsSettings::turnOff()
{
    if (m_service)
        m_service->turnOff();
}

void AppFriendsSettings::forgetCredentials()
{
    if (m_service)
        m_service->forgetCredentials();
}

uint32_t AppFriendsSettings::state()
{
    return m_service ? m_service->state() : uint32_t(off);
}

bool AppFriendsSettings::hasCredentials()
{
    return m_service && m_service->hasCredentials();
}

void AppFriendsSettings::forgetStoredToken()
{
    // The service clears the token through its own store; with no service the saved setting is
    // emptied directly, so the token can be forgotten either way.
    if (m_service)
        m_service->tokenStore().forget();
    else
        Settings::instance().FriendsToken.set(os::String());
}

void AppFriendsSettings::setExchangePeriod(uint32_t seconds)
{
    if (m_service)
        m_service->setExchangeFrequency(seconds);
}

void AppFriendsSettings::setPositionSource(bool useGps, const gfx::Point& manual)
{
    // The manual point is handed over even when GPS is chosen.
    if (m_service)
        m_service->setOwnPosition(useGps, manual.x, manual.y);
}

void AppFriendsSettings::setPublishing(bool publish, bool showPublic)
{
    if (m_service)
        m_service->setPublishLocation(publish, showPublic);
}

void AppFriendsSettings::addStateListener(settings::FriendsStateListener* listener)
{
    // Null and repeated listeners are ignored, so a listener added twice is told once and one
    // removal is enough.
    if (listener && std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void AppFriendsSettings::removeStateListener(settings::FriendsStateListener* listener)
{
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

void AppFriendsSettings::stateChanged(uint32_t state)
{
    // A copy: a listener may go while it is told.
    const std::vector<settings::FriendsStateListener*> listeners = m_listeners;
    // The second search skips a listener that an earlier one removed during this round. A listener
    // added meanwhile is not in the copy and first hears the next change.
    for (settings::FriendsStateListener* listener : listeners)
        if (std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end())
            listener->onServiceState(state);
}
