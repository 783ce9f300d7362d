#pragma once

#include "app/Locked.h"
#include "os/core/Mutex.h"
#include "os/core/OwnedPtr.h"
#include "os/core/RefPtr.h"
#include "services/TrafficCounter.h"

#include <cstdint>

class Application;
class AppFriendsService;
class AppInternetPermission;
class AppOnlineLayers;
class AppServicesSession;
class AppTalks;
class AppWeather;
class AvatarService;
class FriendDirectory;
class ServicesConnection;
class SessionIdSetting;
class TrafficCounter;
class TrafficTotalsTimer;

namespace clients {
class RoadEventsClient;
}
namespace friends {
class FriendsPositionCache;
class FriendsService;
}
namespace jams {
class JamsService;
class RoadEventsLayer;
}
namespace settings {
class InternetPermission;
}
namespace talks {
class TalkManager;
}

// The online services of the application: the traffic counter, the services connection and
// its session, the user's permission for internet use, the friends service, the talks, the
// weather, and the jams and road-events layers.
// Made by the start-up step of the traffic counters; the rest joins at the online-services
// step. Everything below is guarded by the services lock, which the services' own threads
// take through the locked getters.
class OnlineServices {
public:
    explicit OnlineServices(Application& application);
    ~OnlineServices();
    OnlineServices(const OnlineServices&) = delete;
    OnlineServices& operator=(const OnlineServices&) = delete;

    // The start-up step of the online services: the connection, the permission, the
    // friends service, the weather and the talks (each kept when it exists).
    void start();
    // Under the services lock: builds the connection to the services server, its session
    // resuming the stored session id. A connection that exists is kept.
    void createServicesConnection();
    // Under the services lock: deletes the weather, the layers, the talks, the friends
    // service (logged out first), then the connection (its session stops first).
    void destroyServicesConnection();
    // The message store of the talks, when a talk manager exists.
    void createMessageStore();
    // Stores the traffic totals and deletes the counter with its timer.
    void destroyTrafficCounter();

    os::Mutex& lock() { return m_lock; }
    // The counter of the online traffic, taken under the lock and kept by whoever holds the
    // reference (any thread); null outside the start-up step that makes it and the shut-down
    // step that stores and releases it.
    os::RefPtr<TrafficCounter> trafficCounter();
    // The session of the services connection; null while there is none.
    AppServicesSession* servicesConnection() const;
    Locked<friends::FriendsService> friendsService();
    Locked<FriendDirectory> friendDirectory();
    Locked<friends::FriendsPositionCache> friendsPositionCache();
    Locked<AvatarService> avatarService();
    Locked<settings::InternetPermission> internetPermission();
    // Made on first use while the services connection exists (null without one).
    Locked<jams::JamsService> jamsService();
    Locked<jams::RoadEventsLayer> roadEventsLayer();
    Locked<clients::RoadEventsClient> roadEventsClient();
    // The road-events client when the online layers exist already; nothing is made.
    Locked<clients::RoadEventsClient> existingRoadEventsClient();
    // On the application thread, which alone deletes these objects (the shut-down's step of
    // the online services, this owner's end): the object itself without the lock, valid on
    // that thread until it deletes it. Called on another thread, which must use the locked
    // getters above, the process is aborted. Null as for the locked getters.
    friends::FriendsService* friendsServiceOnAppThread();
    FriendDirectory* friendDirectoryOnAppThread();
    friends::FriendsPositionCache* friendsPositionCacheOnAppThread();
    AvatarService* avatarServiceOnAppThread();
    settings::InternetPermission* internetPermissionOnAppThread();
    jams::JamsService* jamsServiceOnAppThread();
    clients::RoadEventsClient* roadEventsClientOnAppThread();
    clients::RoadEventsClient* existingRoadEventsClientOnAppThread();
    // The talk manager; null before the online services are made and after they go.
    talks::TalkManager* talkManager();
    AppTalks* talks() const { return m_talks.get(); }
    AppWeather* weather() const { return m_weather.get(); }

private:
    // The caller holds the lock.
    AppOnlineLayers* onlineLayers();
    // The object a locked getter finds, for the application thread (aborts elsewhere).
    template <typename T>
    T* onAppThread(const Locked<T>& locked) const;

    Application& m_application;
    os::Mutex m_lock;
    os::RefPtr<TrafficCounter> m_trafficCounter;
    os::OwnedPtr<TrafficTotalsTimer> m_trafficTotalsTimer;
    int32_t m_trafficTotalsTimerId = -1;
    os::OwnedPtr<SessionIdSetting> m_sessionIdSetting;
    os::OwnedPtr<ServicesConnection> m_servicesConnection;
    os::OwnedPtr<AppInternetPermission> m_internetPermission;
    os::OwnedPtr<AppFriendsService> m_friends;
    os::OwnedPtr<AppTalks> m_talks;
    os::OwnedPtr<AppWeather> m_weather;
    os::OwnedPtr<AppOnlineLayers> m_onlineLayers;
};
