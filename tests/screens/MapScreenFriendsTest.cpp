// The friends on a real map screen, over the real friends service and the friends test
// server: a friend's balloon hands its parts to the friend's page or, at a place where the
// friend's marker lies among others, to the people at that place.

#include "support/PageContextFixture.h"
#include "support/NullMapScreenHost.h"
#include "FakeHost.h"
#include "TestApplication.h"

#include "render/overlays/OverlaySources.h"
#include "render/view/MapView.h"
#include "screens/friends/FriendsMapLayer.h"
#include "screens/map/FriendsListDirectory.h"
#include "screens/map/MapBalloon.h"
#include "screens/map/MapScreen.h"
#include "screens/map/MapScreenHost.h"
#include "services/friends/FriendsPositionCache.h"
#include "skin/SkinPackage.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageCache.h"
#include "support/FriendsServiceFixture.h"
#include "support/ScreenHarness.h"
#include "support/Text.h"
#include "ui/settings/Settings.h"
#include "support/MapScreenTestPeer.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace mapscreenfriendstest {

// Map units around the screen's centre; about 1,000 make a pixel at level 10.
constexpr int32_t centreX = 68659824;
constexpr int32_t centreY = 286963468;

std::string at(int32_t dx, int32_t dy)
{
    return std::to_string(centreX + dx) + ", " + std::to_string(centreY + dy);
}

// anna (10) alone with her phone; clara (12) with her car, watch and bike on one spot.
std::string script()
{
    const std::string now = std::to_string(int64_t(std::time(nullptr)) - 5);
    return R"({"friends": {"answers": [{"on": 0, "send": [
      {"type": 1, "user": 20, "device": 8, "token": "tk", "fields": [[0, "bob"]], "devices": [[8, "Phone"]]},
      {"type": 3, "complete": 1, "users": [
        {"user": 10, "status": 1, "fields": [[0, "anna"]], "devices": [{"id": 101, "status": 1, "name": "Phone"}]},
        {"user": 12, "status": 1, "fields": [[0, "clara"]],
         "devices": [{"id": 121, "status": 1, "name": "Car"}, {"id": 122, "status": 1, "name": "Watch"},
                     {"id": 123, "status": 1, "name": "Bike"}]}]},
      {"type": 8, "devices": [[101, 1], [121, 1], [122, 1], [123, 1]], "users": [[10, 1], [12, 1]]},
      {"type": 12, "positions": [[101, )" + at(-120000, 150000) + ", " + now + R"(, 0],
        [121, )" + at(0, 0) + ", " + now + R"(, 0], [122, )" + at(1000, 1000) + ", " + now + R"(, 0],
        [123, )" + at(2000, 0) + ", " + now + R"(, 0]]}]}]}})";
}

class FriendsHost : public NullMapScreenHost {
public:
    void initMapData() override {}
    void afterFirstFrame() override {}
    void onFirstFrame() override {}
    MapViewListener& positionStore() override { return MapViewListener::none(); }
    void closeMaps() override {}
    friends::FriendsMapSources friendsMapSources() override { return sources; }
    FriendDirectory* friendDirectory() override { return directory; }
    void showFriendsPage(const os::String& name, uint32_t userId) override
    {
        opened.push_back("page " + utf8(name) + " " + std::to_string(userId));
    }
    void showFriendsInPlace(const std::vector<int64_t>& ids) override
    {
        std::string line = "place";
        for (int64_t id : ids)
            line += " " + std::to_string(id);
        opened.push_back(line);
    }

    friends::FriendsMapSources sources;
    FriendDirectory* directory = nullptr;
    std::vector<std::string> opened;
};

class StubSources : public render::OverlaySources {
public:
    Map* globalMap() const override { return nullptr; }
};

class MapScreenFriendsTest : public friendstest::FriendsServiceFixture {
protected:
    void SetUp() override
    {
        pages.modal.runInApplication();
        std::filesystem::copy_file(KESTRUN_BUILT_IN_SKIN, root.native("Kestrun.qs2"));
        SkinStyle::setVariant(true);
        package = new SkinPackage(&cache);
        ASSERT_EQ(package->load(os::Path(wide("\\Kestrun.qs2")), ScreenKey{480, 800, 254}, false),
                  SkinPackage::loaded);
        app = std::make_unique<ScreenTestApplication>(&cache);
        render::setOverlaySources(&overlays);
    }
    void TearDown() override
    {
        screen.reset();
        directory.reset();
        positions.reset();
        stopRun();
        render::setOverlaySources(nullptr);
        app.reset();
        delete package;
        SkinStyle::releaseCurrent();
    }
    // Logged in with the friends' positions in, and the map drawn over them.
    bool start()
    {
        if (!startPeer(script()))
            return false;
        Settings& settings = Settings::instance();
        settings.FriendsUserName.set(u"bob");
        settings.FriendsServiceEnabled.set(true);
        settings.MapView.set(0);
        settings.MapOrientation.set(0);
        settings.MapZoom.set(10);
        startRun();
        positions = std::make_unique<friends::FriendsPositionCache>(service->friendsList(), service->publicPeople(),
                                                                    service->ownAccount());
        directory = std::make_unique<FriendsListDirectory>(service->friendsList());
        host.sources = {positions.get(), &service->userDirectory(), &service->publicPeople()};
        host.directory = directory.get();
        service->setPassword(u"pw");
        service->turnOn();
        EXPECT_TRUE(waitForState(1));
        globalMapView() = MapView();
        screen = std::make_unique<MapScreen>(pages.context(), &host);
        screen->motion().setDpi(254);
        screen->onCreate();
        screen->layout(480, 800);
        screen->onShown();
        globalMapView().setCenter(MapViewListener::none(), gfx::Point{centreX, centreY});
        canvas = std::make_unique<os::Canvas>(os::Canvas::format32, 480, 800);
        // The positions come after the login's answer; the map screen hears of them as the
        // application tells it (a new frame or a friends notice), here at once.
        EXPECT_TRUE(port.pumpUntil([&] {
            gfx::Point p;
            return positions->positionOf(101, p) && positions->positionOf(123, p);
        }));
        redraw();
        gfx::Rect rect;
        friends::FriendsMapLayer* layer = MapScreenTestPeer::friendsLayer(*screen);
        EXPECT_TRUE(layer && layer->markerRectOfDevice(101, rect) && layer->markerRectOfDevice(123, rect));
        return true;
    }

    void redraw()
    {
        MapScreen::friendsChangedIfExists();
        screen->drawPage(*canvas);
    }

    ImageCache cache;
    SkinPackage* package = nullptr;
    ScreenSizeBridge bridge{480, 800};
    FakeHost fakeHost;
    HostScope scope{fakeHost};
    std::unique_ptr<ScreenTestApplication> app;
    StubSources overlays;
    FriendsHost host;
    // The map screen opens its pages in the test application's modal loop.
    test_support::PageContextFixture pages{cache};
    std::unique_ptr<friends::FriendsPositionCache> positions;
    std::unique_ptr<FriendsListDirectory> directory;
    std::unique_ptr<MapScreen> screen;
    std::unique_ptr<os::Canvas> canvas;
};

// The avatar and the body open the friend's page; so does the arrow of a friend alone at
// the place. The arrow of a friend whose marker lies among the markers of other devices
// lists the people there, and the balloon closes.
TEST_F(MapScreenFriendsTest, ABalloonsArrowListsThePeopleAtItsPlace)
{
    if (!start())
        GTEST_SKIP() << "openssl could not make the test certificates";
    struct Case {
        int64_t device;
        uint16_t part;
        bool grouped;
        const char* opened;
    };
    const Case cases[] = {
        {101, 0, false, "page anna 10"},
        {101, 1, false, "page anna 10"},
        {121, 0, true, "page clara 12"},
        {121, 1, true, "place"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.device) + " part " + std::to_string(c.part));
        host.opened.clear();
        MapBalloon* balloon = MapScreenTestPeer::showFriendBalloon(*screen, c.device);
        ASSERT_NE(balloon, nullptr);
        redraw();
        std::vector<int64_t> there;
        gfx::Rect marker;
        ASSERT_TRUE(MapScreenTestPeer::friendsLayer(*screen)->markerRectOfDevice(c.device, marker));
        ASSERT_TRUE(MapScreenTestPeer::friendsLayer(*screen)->idsAt(
            gfx::Point{(marker.minX + marker.maxX) / 2, (marker.minY + marker.maxY) / 2}, there));
        EXPECT_EQ(there.size() >= 2, c.grouped);
        MapScreenTestPeer::onBalloonPart(*screen, *balloon, c.part);
        ASSERT_EQ(host.opened.size(), 1u);
        std::string expected = c.opened;
        if (expected == "place")
            for (int64_t id : there)
                expected += " " + std::to_string(id);
        EXPECT_EQ(host.opened[0], expected);
        EXPECT_EQ(screen->balloonManager().balloon(), nullptr);
    }
}

}  // namespace mapscreenfriendstest
