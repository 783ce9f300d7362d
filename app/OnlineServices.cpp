/*
 * Creates, hands out and takes down the objects behind online use. The constructor makes the
 * traffic counter; start then adds the connection, the permission, the friends service, the
 * weather and the talks, an order that lets the friends service take the session and the
 * permission. The online layers wait for the first getter that needs them. Locked getters pair the
 * mutex with a lookup, while the OnAppThread ones return a plain pointer on the application
 * thread. destroyServicesConnection undoes start, and the counter has a step of its own.
 */
#include "app/OnlineServices.h"

#include "app/AppFriendsService.h"
#include "app/AppInternetPermission.h"
#include "app/AppOnlineLayers.h"
#include "app/AppServicesSession.h"
#include "app/AppTalks.h"
#include "app/AppWeather.h"
#include "app/GpsChain.h"
#include "app/Application.h"
#include "app/ServicesConnection.h"
#include "os/core/ScopedLock.h"
#include "render/view/MapView.h"
#include "services/ServicesPermissionHook.h"
#include "services/TrafficCounter.h"
#include "ui/settings/Settings.h"

#include <cstdlib>

OnlineServices::OnlineServices(Application& application)
    : m_application(application)
{
    os::ScopedLock lock(m_lock);
    Settings& settings = Settings::instance();
    m_trafficCounter = new TrafficCounter(&settings.InetTrafficInbound, &settings.InetTrafficOutbound);
    // The timer object refers to the counter, so it is made after it and deleted before the
    // reference is dropped.
    m_trafficTotalsTimer.reset(new TrafficTotalsTimer(*m_trafficCounter));
    m_trafficTotalsTimerId = m_application.addTimer(TrafficTotalsTimer::intervalMs, m_trafficTotalsTimer.get());
}

OnlineServices::~OnlineServices()
{
    // What the shut-down did not take down goes without saving.
    destroyServicesConnection();
    os::ScopedLock lock(m_lock);
    // A null counter means destroyTrafficCounter has already removed the timer, so the stored
    // timer id must not be used again.
    if (m_trafficCounter)
        m_application.removeTimer(m_trafficTotalsTimerId);
    m_trafficTotalsTimer.reset();
    m_trafficCounter = nullptr;
}

void OnlineServices::start()
{
    // Called outside the block below because it takes the lock itself.
    createServicesConnection();
    {
        os::ScopedLock lock(m_lock);
        // The services connection asks the user's permission before it connects.
        if (!m_internetPermission)
            m_internetPermission.reset(new AppInternetPermission(m_application));
        // Set on every call, so a connection that was already there also gets the prompt.
        if (m_servicesConnection)
            m_servicesConnection->permissionHook().setPrompt(&m_internetPermission->permission());
        if (m_servicesConnection && !m_friends)
            m_friends.reset(new AppFriendsService(m_servicesConnection->session(), m_application,
                                                  m_trafficCounter.get(), &m_internetPermission->permission()));
    }
    if (!m_weather)
        m_weather.reset(new AppWeather(m_application, m_application.gps(), *this));
    // The talk manager reads the talks file; without a services connection it keeps the
    // text-message talks alone.
    if (!m_talks) {
        // The lookup aborts off the application thread, so start has to run there. It comes after
        // the friends service is made and passes null when there is none.
        m_talks.reset(new AppTalks(m_application, friendsServiceOnAppThread()));
    }
    // The exchange scheduler and the road-events client come with the online services.
}

void OnlineServices::createServicesConnection()
{
    os::ScopedLock lock(m_lock);
    if (m_servicesConnection)
        return;
    if (!m_sessionIdSetting)
        m_sessionIdSetting.reset(new StoredSessionId);
    // The connection gets a plain pointer to the session id setting, which therefore has to exist
    // first and outlive it.
    m_servicesConnection.reset(
        new ServicesConnection(m_trafficCounter.get(), m_sessionIdSetting.get(), ServicesEndpoint::fromSettings()));
}

void OnlineServices::destroyServicesConnection()
{
    os::ScopedLock lock(m_lock);
    // The online layers and the friends service go before the session they ride; the
    // friends service logs out first.
    m_weather.reset();
    m_onlineLayers.reset();
    // The talk manager saves its talks and leaves the friends service before it goes.
    m_talks.reset();
    if (m_friends) {
        m_friends->service().turnOff();
        m_friends.reset();
    }
    m_servicesConnection.reset();
    // The permission and the session id setting go after the connection, which was given pointers
    // to both.
    m_internetPermission.reset();
    m_sessionIdSetting.reset();
}

void OnlineServices::createMessageStore()
{
    // Without a talk manager there is no transport for messages, so no message store.
    if (m_talks)
        m_talks->createMessageStore();
}

void OnlineServices::destroyTrafficCounter()
{
    os::ScopedLock lock(m_lock);
    if (!m_trafficCounter)
        return;
    // The application was given a plain pointer to the timer object, so the timer is removed
    // before that object is deleted.
    m_application.removeTimer(m_trafficTotalsTimerId);
    m_trafficTotalsTimer.reset();
    // "All time" goes on in the next run from what was counted in this one.
    m_trafficCounter->storeTotals();
    // Only this owner's reference is dropped; a caller that got one from trafficCounter keeps the
    // counter alive.
    m_trafficCounter = nullptr;
}

os::RefPtr<TrafficCounter> OnlineServices::trafficCounter()
{
    os::ScopedLock lock(m_lock);
    return m_trafficCounter;
}

AppServicesSession* OnlineServices::servicesConnection() const
{
    return m_servicesConnection ? &m_servicesConnection->session() : nullptr;
}

Locked<friends::FriendsService> OnlineServices::friendsService()
{
    // The lambda does the lookup instead of this method, because destroyServicesConnection can
    // delete the friends service under the same lock and a pointer read here beforehand could be
    // stale.
    return {m_lock, [this] { return m_friends ? &m_friends->service() : nullptr; }};
}

Locked<FriendDirectory> OnlineServices::friendDirectory()
{
    return {m_lock, [this] { return m_friends ? &m_friends->friendDirectory() : nullptr; }};
}

Locked<friends::FriendsPositionCache> OnlineServices::friendsPositionCache()
{
    return {m_lock, [this] { return m_friends ? &m_friends->positionCache() : nullptr; }};
}

Locked<AvatarService> OnlineServices::avatarService()
{
    // The result of avatarService is passed on as it is, with no address taken as in the getters
    // above.
    return {m_lock, [this] { return m_friends ? m_friends->avatarService() : nullptr; }};
}

Locked<settings::InternetPermission> OnlineServices::internetPermission()
{
    return {m_lock, [this] { return m_internetPermission ? &m_internetPermission->permission() : nullptr; }};
}

AppOnlineLayers* OnlineServices::onlineLayers()
{
    // Holding the lock keeps two threads from each making the layers. Once
    // destroyServicesConnection has run there is no connection, so a late call returns null
    // instead of making them again.
    if (!m_onlineLayers && m_servicesConnection)
        m_onlineLayers.reset(new AppOnlineLayers(m_application, m_servicesConnection->session()));
    return m_onlineLayers.get();
}

Locked<jams::JamsService> OnlineServices::jamsService()
{
    return {m_lock, [this] {
                AppOnlineLayers* layers = onlineLayers();
                return layers ? &layers->jamsService() : nullptr;
            }};
}

Locked<jams::RoadEventsLayer> OnlineServices::roadEventsLayer()
{
    return {m_lock, [this] {
                AppOnlineLayers* layers = onlineLayers();
                return layers ? &layers->roadEventsLayer() : nullptr;
            }};
}

Locked<clients::RoadEventsClient> OnlineServices::roadEventsClient()
{
    return {m_lock, [this] {
                AppOnlineLayers* layers = onlineLayers();
                return layers ? &layers->roadEventsClient() : nullptr;
            }};
}

Locked<clients::RoadEventsClient> OnlineServices::existingRoadEventsClient()
{
    // Reads the member directly instead of calling onlineLayers, so asking has no side effect; the
    // result stays null until another getter has made the layers.
    return {m_lock, [this] { return m_onlineLayers ? &m_onlineLayers->roadEventsClient() : nullptr; }};
}

talks::TalkManager* OnlineServices::talkManager()
{
    return m_talks ? &m_talks->manager() : nullptr;
}


// The plain pointer is returned without keeping the lock, which holds only while deletion happens
// on this same thread. A wrong thread aborts, since a null result would look like a service that
// is absent.
template <typename T>
T* OnlineServices::onAppThread(const Locked<T>& locked) const
{
    if (!m_application.onApplicationThread())
        std::abort();
    return locked.get();
}

friends::FriendsService* OnlineServices::friendsServiceOnAppThread()
{
    return onAppThread(friendsService());
}

FriendDirectory* OnlineServices::friendDirectoryOnAppThread()
{
    return onAppThread(friendDirectory());
}

friends::FriendsPositionCache* OnlineServices::friendsPositionCacheOnAppThread()
{
    return onAppThread(friendsPositionCache());
}

AvatarService* OnlineServices::avatarServiceOnAppThread()
{
    return onAppThread(avatarService());
}

settings::InternetPermission* OnlineServices::internetPermissionOnAppThread()
{
    return onAppThread(internetPermission());
}

jams::JamsService* OnlineServices::jamsServiceOnAppThread()
{
    // May make the online layers as a side effect when a connection exists, as the locked getter
    // does.
    return onAppThread(jamsService());
}

clients::RoadEventsClient* OnlineServices::roadEventsClientOnAppThread()
{
    return onAppThread(roadEventsClient());
}

clients::RoadEventsClient* OnlineServices::existingRoadEventsClientOnAppThread()
{
    // Suits callers that only want to know whether a client is there, as it never makes the
    // layers.
    return onAppThread(existingRoadEventsClient());
}
