#pragma once

#include "app/AppRoadEvents.h"
#include "os/core/OwnedPtr.h"
#include "render/labels/PointPictures.h"
#include "screens/map/MapScreenHost.h"
#include "screens/map/NoticeBalloons.h"

class Application;
class MapOverlayData;

// What the map screen and the map drawing read of the application: the map-data start-up,
// the position store, the opened atlas, the ShowTrack setting, the skin's pictures, the
// friends and talks notices. The map session makes one at start-up and hands it to the map
// screen; the overlays read the application through its overlay sources. Application
// thread only.

class MapScreenSupport final : public MapScreenHost, public NoticeServices {
public:
    explicit MapScreenSupport(Application& application);
    ~MapScreenSupport() override;

    // MapScreenHost.
    void initMapData() override;
    void afterFirstFrame() override;
    void onFirstFrame() override;
    MapViewListener& positionStore() override;
    void closeMaps() override;
    void quitWithoutAsking() override;
    const render::PointPictureSource* pointPictures() override;
    bool routeShown() override;
    bool hasFix() override;
    // The latest fix carries a position.
    bool positionValid() override;
    bool gpsRunning() override;
    bool hasRoadWarning() override;
    void drawRoadWarnings(render::MapPainter& painter) override;
    MapOverlaySource* overlaySource() override;
    MapWeatherSource* weatherSource() override;
    GpsHub* gpsHub() override;
    FilteredPosition followedPosition(uint32_t wanted) override;
    float averagedSpeed() override;
    bool routeCalculating() override;
    bool routePointsAhead(os::Vector<gfx::Point>& points) override;
    // The arrow keys drive the keyboard simulation while it is the running source.
    bool simulationKey(int32_t arrow) override;
    void turnGpsOn() override;
    bool startRouteDemo() override;
    bool endRouteDemo() override;
    bool roadEventNear(const gfx::Point& point, float metres, gfx::Point& at, cache::RoadEventInfo& event) override;
    bool canSendRoadEventReport() override;
    bool sendRoadEventReport(const clients::RoadEventReport& report) override;
    roadevents::RoadEventSource* roadEventSource() override;
    void showRoadEventInfo(const gfx::Point& point, const cache::RoadEventInfo& info) override;
    FriendDirectory* friendDirectory() override;
    friends::FriendsMapSources friendsMapSources() override;
    void showFriendsPage(const os::String& name, uint32_t userId) override;
    void showFriendsInPlace(const std::vector<int64_t>& deviceIds) override;
    bool takeFriendshipNotice(friends::FriendsItem& item) override;
    NoticeServices* noticeServices() override { return this; }
    bool takeFriendNotice(friends::FriendsItem& item) override { return takeFriendshipNotice(item); }
    void clearFriendNotices() override;
    bool smsAllowed() override;
    bool canReceiveMessages() override;
    os::RefPtr<MessageNoticeRecord> takeMessageNotice() override;
    void clearMessageNotices() override;
    void openTalk(const os::String& name, const talks::TalkKey& key) override;
    // The friend's device whose place was set last, when that place is of a known kind.
    bool friendPlace(uint32_t userId, gfx::Point& position, gfx::Point& placePoint) override;
    // The position page for the user's position; the map follows the place unless cancelled.
    void showUserPosition(const gfx::Point& position, const os::String& name, const gfx::Point& placePoint) override;
    void call(const os::String& number) override;
    // The place a message names, on its page, remembered in the history.
    void showMessageLocation(const os::String& name, const os::String& text, const gfx::Point& point) override;

private:
    Application& m_application;
    AppRoadEvents m_roadEvents;
    os::OwnedPtr<render::SkinPointPictures> m_pointPictures;
    os::OwnedPtr<MapOverlayData> m_overlayData;
};
