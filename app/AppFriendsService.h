#pragma once

#include "app/ContentFolders.h"
#include "app/DelayedTasks.h"
#include "screens/map/FriendsListDirectory.h"
#include "services/AvatarService.h"
#include "services/friends/FriendsData.h"
#include "services/friends/FriendsPositionCache.h"
#include "services/friends/FriendsService.h"
#include "services/session/NoticePort.h"

#include "os/core/OwnedPtr.h"
#include "os/sys/TimerListener.h"

#include <cstdint>
#include <functional>
#include <map>

class Application;

namespace session {
class ServicesSession;
}

// The application's friends service with what it asks of the application: message 46 for
// the login, message boxes, and its tick and delayed reconnects as timers of the
// application thread. Made on the services session after it, deleted before it.
class AppFriendsService : public friends::FriendsServiceHost, public os::TimerListener {
public:
    // The counter and the prompt (may be null) serve the avatar downloads.
    AppFriendsService(session::ServicesSession& session, Application& application, TrafficCounter* counter = nullptr,
                      InternetUsePrompt* prompt = nullptr);
    ~AppFriendsService() override;
    AppFriendsService(const AppFriendsService&) = delete;
    AppFriendsService& operator=(const AppFriendsService&) = delete;

    friends::FriendsService& service() { return *m_service; }
    // The friends list as the map's balloons read it; it goes before the service.
    FriendDirectory& friendDirectory() { return *m_directory; }
    // The devices' positions the friends layers draw; it goes before the service.
    friends::FriendsPositionCache& positionCache() { return *m_positions; }

    void askForLogin(uint32_t payload) override;
    void showMessageText(const os::String& text) override;
    // The exchange scheduler and the voice events join the application later; until then
    // these have nothing to tell.
    void setExchangeUsed(bool) override {}
    void stopAvatarDownloads() override;
    // The picture is saved under the user's id, where the avatar pictures look for it.
    void requestAvatar(uint32_t userId, const os::String& avatarId, uint8_t sizeClass) override;
    AvatarService* avatarService() { return m_avatars.get(); }
    void fireFriendsVoiceEvent() override {}
    void startTicks(uint32_t milliseconds) override;
    void stopTicks() override;
    void runLater(uint32_t milliseconds, std::function<void()> task) override;
    void requestMapRedraw() override;
    // Message 45 for the map screen's friendship balloons.
    void postFriendshipNotices() override;
    // The devices' place texts from the map the application has open.
    friends::PlaceDescriber* placeDescriber() override { return &m_places; }

    void onTimer(int32_t timerId) override;

private:
    // A point's place from the objects of the open map around it; nothing without a map.
    class MapPlaces final : public friends::PlaceDescriber {
    public:
        explicit MapPlaces(Application& application)
            : m_application(application)
        {
        }
        os::String describePoint(const gfx::Point& point) override;
        bool nearestCity(const gfx::Point& point, float metres, os::String& name, gfx::Point& at) override;

    private:
        Application& m_application;
    };

    Application& m_application;
    MapPlaces m_places;
    session::ApplicationNoticePort m_port;
    ContentDataFolders m_folders;
    int32_t m_tick = -1;
    DelayedTasks m_later;
    os::OwnedPtr<AvatarService> m_avatars;
    os::OwnedPtr<friends::FriendsService> m_service;
    os::OwnedPtr<FriendsListDirectory> m_directory;
    os::OwnedPtr<friends::FriendsPositionCache> m_positions;
};
