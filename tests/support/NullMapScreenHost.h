#pragma once

#include "render/view/MapUnits.h"
#include "screens/map/MapScreenHost.h"

// The map screen's host with nothing behind it: no map data to start, no position, no
// GPS, no route, no road events, no friends, no notices; the view changes go to the
// listener that ignores them. Tests derive their hosts from it and answer only what they
// look at.
class NullMapScreenHost : public MapScreenHost {
public:
    void initMapData() override {}
    void afterFirstFrame() override {}
    void onFirstFrame() override {}
    MapViewListener& positionStore() override { return MapViewListener::none(); }
    void closeMaps() override {}
    void quitWithoutAsking() override {}
    const render::PointPictureSource* pointPictures() override { return nullptr; }
    bool routeShown() override { return false; }
    bool hasFix() override { return false; }
    bool positionValid() override { return false; }
    bool gpsRunning() override { return false; }
    bool hasRoadWarning() override { return false; }
    void drawRoadWarnings(render::MapPainter&) override {}
    bool smsAllowed() override { return false; }
    MapOverlaySource* overlaySource() override { return nullptr; }
    GpsHub* gpsHub() override { return nullptr; }
    FilteredPosition followedPosition(uint32_t) override { return {}; }
    float averagedSpeed() override { return 0; }
    bool routeCalculating() override { return false; }
    bool routePointsAhead(os::Vector<gfx::Point>&) override { return false; }
    bool simulationKey(int32_t) override { return false; }
    bool startRouteDemo() override { return false; }
    bool endRouteDemo() override { return false; }
    MapWeatherSource* weatherSource() override { return nullptr; }
    void turnGpsOn() override {}
    bool roadEventNear(const gfx::Point&, float, gfx::Point&, cache::RoadEventInfo&) override { return false; }
    bool canSendRoadEventReport() override { return false; }
    bool sendRoadEventReport(const clients::RoadEventReport&) override { return false; }
    roadevents::RoadEventSource* roadEventSource() override { return nullptr; }
    void showRoadEventInfo(const gfx::Point&, const cache::RoadEventInfo&) override {}
    friends::FriendsMapSources friendsMapSources() override { return {}; }
    void showFriendsPage(const os::String&, uint32_t) override {}
    void showFriendsInPlace(const std::vector<int64_t>&) override {}
    FriendDirectory* friendDirectory() override { return nullptr; }
    bool takeFriendshipNotice(friends::FriendsItem&) override { return false; }
    NoticeServices* noticeServices() override { return nullptr; }
};
