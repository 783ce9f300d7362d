// The balloons' parts and what the map screen does with them: the road event under a tap,
// its balloon's accept and reject answers sent to the road-events client, the friend's
// balloon kept in step with the friends and closed when its friend goes, the waypoints the
// marker picks, and the friendship notices of message 45.

#include "support/PageContextFixture.h"
#include "support/NullMapScreenHost.h"
#include "TestApplication.h"

#include "exchange/WaypointStore.h"
#include "gfx/Canvas.h"
#include "render/overlays/OverlaySources.h"
#include "render/view/MapView.h"
#include "screens/map/BalloonManager.h"
#include "screens/map/FriendsListDirectory.h"
#include "screens/map/MapBalloon.h"
#include "screens/map/MapMarker.h"
#include "screens/map/MapScreen.h"
#include "screens/map/MapScreenHost.h"
#include "app/AppListIcons.h"
#include "support/FriendsServiceFixture.h"
#include "tests/ui/GoldenPicture.h"
#include "support/NeutralMap.h"
#include "support/ScreenHarness.h"
#include "support/Text.h"
#include "ui/SkinFixture.h"
#include "ui/controls/ControlEvent.h"
#include "ui/settings/Settings.h"
#include "ui/widgets/MenuButtonList.h"
#include "support/MapScreenTestPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace mapballoonpartstest {

cache::RoadEventInfo accident(uint32_t time)
{
    cache::RoadEventInfo event;
    event.kind = 1;
    event.lanes = 1;
    event.description = u"Two cars";
    event.time = time;
    return event;
}

// The friends as a test scripts them; the listeners it holds show who still listens.
class ScriptedDirectory : public FriendDirectory {
public:
    bool findFriend(int64_t id, FriendSnapshot& out) override
    {
        auto found = friends.find(id);
        if (found == friends.end())
            return false;
        out = found->second;
        return true;
    }
    void addListener(Listener* listener) override { listeners.push_back(listener); }
    void removeListener(Listener* listener) override
    {
        listeners.erase(std::remove(listeners.begin(), listeners.end(), listener), listeners.end());
    }
    void changed()
    {
        const std::vector<Listener*> copy = listeners;
        for (Listener* listener : copy)
            listener->friendsChanged();
    }
    std::map<int64_t, FriendSnapshot> friends;
    std::vector<Listener*> listeners;
};

class BalloonPartsTest : public BuiltInSkinFixture {
protected:
    void SetUp() override
    {
        BuiltInSkinFixture::SetUp();
        view.setScreenSize(ScreenSize{480, 800}, true);
        view.setZoom(ScreenSize{480, 800}, 0, MapViewListener::none(), 8.0f, 0);
        layer.setBounds({0, 0}, ui::ControlSize{480, 800});
    }
    FriendSnapshot friendAt(int64_t id, const gfx::Point& pixel, const char16_t* name, bool online)
    {
        FriendSnapshot f;
        f.id = id;
        f.userId = uint32_t(id);
        f.name = name;
        f.online = online;
        f.hasPosition = true;
        f.position = view.screenToMap(pixel);
        return f;
    }
    // A click as the screen sends it: press, release and click at the point.
    static std::vector<uint32_t> clickAt(ui::Control& root, const gfx::Point& at, std::vector<uint16_t>& commands)
    {
        std::vector<uint32_t> codes;
        ui::ControlEvent press(ui::ControlEvent::Press, at);
        root.handleEvent(press);
        if (!press.handled)
            return codes;
        ui::ControlEvent click(ui::ControlEvent::Click, at);
        click.target = press.target;
        root.handleEvent(click);
        for (const auto& n : click.notifications) {
            codes.push_back(n->code);
            if (auto* part = dynamic_cast<ui::MenuCommandNotification*>(n.get()))
                commands.push_back(part->command);
        }
        return codes;
    }

    FakeHost fakeHost;
    HostScope scope{fakeHost};
    TestApplication app;
    MapView view;
    ui::Control layer{nullptr, 0};
};

TEST_F(BalloonPartsTest, EachPartOfABalloonReportsItsNumberAndTheTailNothing)
{
    BalloonManager manager(cache, true);
    MapBalloon* balloon = manager.setBalloon(
        os::OwnedPtr<MapBalloon>(new RoadEventBalloon(cache, accident(1000), view.screenToMap({240, 400}), view, 480, 1300)),
        &layer);
    ASSERT_TRUE(balloon);
    EXPECT_EQ(balloon->kind(), MapBalloon::roadEventKind);
    EXPECT_EQ(utf8(balloon->lines()[0]), "Accident, 5 min.");
    EXPECT_EQ(utf8(balloon->lines()[1]), "Right lane.");
    EXPECT_EQ(utf8(balloon->lines()[2]), "Two cars");
    const gfx::Rect r = balloon->getRect();
    const int32_t middle = r.minY + (r.maxY - r.minY - balloon->tail()->height()) / 2;
    struct Case {
        gfx::Point at;
        std::vector<uint16_t> commands;
    };
    const Case cases[] = {
        {{r.minX + 2, middle}, {0}},                         // accept
        {{r.maxX - 3, middle}, {1}},                         // reject
        {{(r.minX + r.maxX) / 2, middle}, {2}},              // the body
        {{r.minX + 2, r.maxY - 2}, {}},                      // beside the tail, below the body
        {{r.minX - 5, middle}, {}},                          // outside
    };
    for (const Case& c : cases) {
        std::vector<uint16_t> commands;
        const std::vector<uint32_t> codes = clickAt(layer, c.at, commands);
        EXPECT_EQ(commands, c.commands) << c.at.x << "," << c.at.y;
        if (!c.commands.empty()) {
            // The part's click, then the balloon's notification of the part.
            EXPECT_EQ(codes, (std::vector<uint32_t>{ui::ControlNotification::clicked, MapBalloon::partNotification}));
        }
    }
    // A place balloon answers 0 on its icon and its arrow; a friend's arrow is 1.
    PlaceRecord place;
    place.kind = PlaceRecord::mapObjectKind;
    place.name = u"Mill";
    place.position = view.screenToMap({240, 400});
    PlaceBalloon placeBalloon(cache, Settings::instance(), place, true, nullptr, view, 480);
    EXPECT_EQ(placeBalloon.rightCommand(), 0);
    FriendBalloon friendBalloon(cache, friendAt(7, {240, 400}, u"Ann", true), 0, view, 480);
    EXPECT_EQ(friendBalloon.rightCommand(), 1);
    EXPECT_EQ(friendBalloon.leftCommand(), 0);
}

// A word wider than the balloon is cut to the longest start that fits, however long the
// word: a name of 16,000 letters is cut where one of 30 is (it once took a measurement per
// letter dropped, seconds for such a name).
TEST_F(BalloonPartsTest, AWordTooWideForTheBalloonIsCutToTheLongestStartThatFits)
{
    const int32_t width = 120;
    auto firstLine = [&](const std::u16string& text) {
        BalloonTextBody body(cache, os::String(text.c_str()));
        body.setMaxWidth(width);
        EXPECT_EQ(body.lines().size(), 1u);
        return body.lines().empty() ? std::u16string() : std::u16string(body.lines()[0].c_str());
    };
    const std::u16string cut = firstLine(std::u16string(30, u'n'));
    ASSERT_GT(cut.size(), 1u);
    ASSERT_LT(cut.size(), 30u);
    for (const size_t letters : {size_t(31), size_t(200), size_t(16000)})
        EXPECT_EQ(firstLine(std::u16string(letters, u'n')), cut) << letters << " letters";
    // The cut fits whole; one letter more is cut back to it.
    EXPECT_EQ(firstLine(cut), cut);
    EXPECT_EQ(firstLine(cut + u'n'), cut);
    // Words that fit are kept whole and wrapped onto the next line.
    BalloonTextBody words(cache, os::String(u"Mill Lane"));
    words.setMaxWidth(width);
    ASSERT_EQ(words.lines().size(), 1u);
    EXPECT_EQ(utf8(words.lines()[0]), "Mill Lane");
}

TEST_F(BalloonPartsTest, AFriendsBalloonFollowsItsFriendAndClosesWhenTheFriendGoes)
{
    ScriptedDirectory directory;
    directory.friends[7] = friendAt(7, {240, 400}, u"Ann", true);
    directory.friends[8] = friendAt(8, {100, 400}, u"Bob", false);
    FriendSnapshot nowhere = friendAt(9, {100, 400}, u"Cid", true);
    nowhere.hasPosition = false;
    directory.friends[9] = nowhere;
    BalloonManager manager(cache, true);

    // Unknown friends and friends without a position get no balloon and no listener.
    EXPECT_EQ(manager.showFriendBalloon(directory, 99, view, 480, &layer), nullptr);
    EXPECT_EQ(manager.showFriendBalloon(directory, 9, view, 480, &layer), nullptr);
    EXPECT_TRUE(directory.listeners.empty());

    MapBalloon* shown = manager.showFriendBalloon(directory, 7, view, 480, &layer);
    ASSERT_TRUE(shown);
    EXPECT_EQ(utf8(shown->lines()[0]), "Ann");
    EXPECT_EQ(utf8(shown->lines()[1]), "online");
    EXPECT_EQ(directory.listeners.size(), 1u);
    EXPECT_NEAR(shown->tailTip().x, 240, 1);

    // The friend moves and goes offline: the same balloon, new text, new place.
    directory.friends[7] = friendAt(7, {300, 400}, u"Ann", false);
    directory.changed();
    ASSERT_EQ(manager.balloon(), shown);
    EXPECT_EQ(utf8(shown->lines()[1]), "offline");
    manager.updatePosition(view, 480, 800);
    EXPECT_NEAR(shown->tailTip().x, 300, 1);

    // Another friend's change leaves it; losing the position closes it and stops listening.
    directory.friends[8].online = true;
    directory.changed();
    EXPECT_EQ(manager.balloon(), shown);
    directory.friends[7].hasPosition = false;
    directory.changed();
    EXPECT_EQ(manager.balloon(), nullptr);
    EXPECT_EQ(layer.childCount(), 0u);
    EXPECT_TRUE(directory.listeners.empty());

    // A friend removed from the list closes its balloon at once; opening a place balloon
    // over a friend's one stops the listening too.
    ASSERT_TRUE(manager.showFriendBalloon(directory, 8, view, 480, &layer));
    directory.friends.erase(8);
    directory.changed();
    EXPECT_EQ(manager.balloon(), nullptr);
    directory.friends[8] = friendAt(8, {100, 400}, u"Bob", true);
    ASSERT_TRUE(manager.showFriendBalloon(directory, 8, view, 480, &layer));
    manager.setBalloon(os::OwnedPtr<MapBalloon>(new RoadEventBalloon(cache, accident(0), view.screenToMap({240, 400}), view,
                                                                     480, 100)),
                       &layer);
    EXPECT_TRUE(directory.listeners.empty());
    // The manager's end leaves no listener behind.
    {
        BalloonManager shortLived(cache, false);
        ASSERT_TRUE(shortLived.showFriendBalloon(directory, 8, view, 480, &layer));
        EXPECT_EQ(directory.listeners.size(), 1u);
    }
    EXPECT_TRUE(directory.listeners.empty());
}

// The friend balloon over the friends service's own list: its answers arrive as the
// session delivers them, and their notices reach the balloon when the application pumps.
class FriendsRequestOwner : public friends::RequestOwner {
public:
    bool handleRequestError(const friends::PendingRequestRef&, uint8_t) override { return true; }
};

// Every kind of balloon on the skin's pictures: the left button the place's object and
// place kinds choose, the accept and reject of a road event, a friend's avatar; a press on
// the body shows its pressed picture. The painted row of all of them is a reviewed picture
// (KESTRUN_UPDATE_GOLDEN=1 writes it anew).
TEST_F(BalloonPartsTest, EveryKindOfBalloonIsDrawnWithItsSkinPictures)
{
    AppListIcons icons(*package);
    setListIconSource(&icons);
    enum class Left { none, typeIcon, picture, lineSample, areaColour, plain, accept, avatar };
    struct Case {
        const char* name;
        uint32_t objectKind;
        uint32_t placeKind;
        uint16_t type;
        const char16_t* text;
        Left left;
        uint32_t iconKind;
    };
    const Case cases[] = {
        {"fuel station", 0, 0, 0x2F01, u"Fuel Stop\nMarket Road 4", Left::typeIcon, 0},
        {"type without icon", 0, 5, 0x7E00, u"Somewhere", Left::typeIcon, 5},
        {"building area", 2, 0, 19, u"Town Hall", Left::picture, 2},
        {"crossroad", 0, 3, 0, u"North Road / Elm Row", Left::picture, 3},
        {"waypoint", 0, 4, 7, u"Camp", Left::picture, 4},
        {"street", 1, 0, 0x06, u"Market Road", Left::lineSample, 0},
        {"park area", 3, 0, 0x17, u"Green Park", Left::areaColour, 0},
        {"plain object", 4, 0, 0, u"Point", Left::plain, 0},
        {"other object", 7, 0, 0, u"No icon", Left::none, 0},
    };
    const int32_t rowHeight = 96;
    const int32_t rows = int32_t(std::size(cases)) + 2;
    // The day skin, then the night skin switched to: each kind with the night pictures
    // and text colours against its own reviewed picture.
    for (const bool day : {true, false}) {
        SCOPED_TRACE(day ? "day skin" : "night skin");
        if (!day) {
            // As the night switch does: the night style, then the pictures drawn anew.
            ASSERT_TRUE(SkinStyle::select(*package, 0, false));
            cache.clear();
            ASSERT_EQ(SkinStyle::currentVariant(), 0);
        }
        os::Canvas canvas(os::format32, 480, rows * rowHeight);
        // A land colour under the day balloons; the night skin's own map ground under the night ones.
        canvas.fillRect(0, 0, 480, rows * rowHeight, day ? 0xFFB8C8B0u : uint32_t(SkinStyle::currentBackgroundColour()));
        int32_t row = 0;
        auto paintRow = [&](MapBalloon& balloon) {
            EXPECT_TRUE(balloon.fits());
            EXPECT_NEAR(balloon.tailTip().x, 240, 1);
            balloon.paint(canvas);
            ++row;
        };
        auto anchorOfRow = [&] { return view.screenToMap({240, (row + 1) * rowHeight - 4}); };
        for (const Case& c : cases) {
            PlaceRecord place;
            place.kind = c.placeKind;
            place.objectKind = c.objectKind;
            place.typeCode = c.type;
            place.name = c.text;
            place.position = anchorOfRow();
            PlaceBalloon balloon(cache, Settings::instance(), place, true, nullptr, view, 480);
            EXPECT_EQ(balloon.rightButton()->normalImage(), key(NamedImage::np_poi_balloon_arrow)) << c.name;
            EXPECT_EQ(balloon.body()->normalImage(), key(NamedImage::np_event_message_body)) << c.name;
            ui::Button* left = balloon.leftButton();
            if (c.left == Left::none) {
                EXPECT_EQ(left, nullptr) << c.name;
            } else {
                ASSERT_TRUE(left) << c.name;
                EXPECT_EQ(left->normalImage(), key(NamedImage::np_poi_balloon_icon)) << c.name;
                EXPECT_EQ(*left->pressedImage(), key(NamedImage::np_poi_balloon_icon_p)) << c.name;
            }
            auto* icon = dynamic_cast<PlaceIconButton*>(left);
            switch (c.left) {
            case Left::typeIcon:
            case Left::picture:
                ASSERT_TRUE(icon) << c.name;
                EXPECT_EQ(icon->placeKind(), c.iconKind) << c.name;
                EXPECT_EQ(icon->showsTypeIcon(), c.left == Left::typeIcon) << c.name;
                break;
            case Left::lineSample:
                ASSERT_TRUE(dynamic_cast<LineSampleButton*>(left)) << c.name;
                EXPECT_EQ(static_cast<LineSampleButton*>(left)->type(), c.type);
                break;
            case Left::areaColour:
                ASSERT_TRUE(dynamic_cast<AreaColourButton*>(left)) << c.name;
                EXPECT_EQ(static_cast<AreaColourButton*>(left)->type(), c.type);
                break;
            case Left::plain:
                EXPECT_FALSE(icon || dynamic_cast<LineSampleButton*>(left) || dynamic_cast<AreaColourButton*>(left));
                break;
            default:
                break;
            }
            // The buttons take the body's height; the tail hangs below the body.
            if (left) {
                EXPECT_EQ(left->height(), balloon.body()->height()) << c.name;
            }
            EXPECT_EQ(balloon.tail()->getRect().minY, balloon.body()->getRect().maxY) << c.name;
            paintRow(balloon);
        }
        RoadEventBalloon event(cache, accident(1000), anchorOfRow(), view, 480, 1300);
        EXPECT_EQ(event.leftButton()->normalImage(), key(NamedImage::np_event_message_accept));
        EXPECT_EQ(event.rightButton()->normalImage(), key(NamedImage::np_event_message_reject));
        EXPECT_EQ(event.lines().size(), 3u);
        paintRow(event);
        FriendBalloon friendBalloon(cache, friendAt(7, {240, (row + 1) * rowHeight - 4}, u"Ann", true), 0, view, 480);
        ASSERT_TRUE(dynamic_cast<AvatarButton*>(friendBalloon.leftButton()));
        EXPECT_EQ(friendBalloon.leftButton()->normalImage(), key(NamedImage::np_friend_balloon_icon));
        paintRow(friendBalloon);
        const std::string name = day ? "balloon_kinds.png" : "balloon_kinds_night.png";
        goldenpicture::expectReviewed(canvas, root.native(name),
                                      KESTRUN_SOURCE_DIR "/tests/fixtures/screens/balloons/" + name);
    }
    setListIconSource(nullptr);

    // A press on the body shows its pressed picture until the release.
    BalloonManager manager(cache, true);
    MapBalloon* shown = manager.setBalloon(
        os::OwnedPtr<MapBalloon>(new RoadEventBalloon(cache, accident(1000), view.screenToMap({240, 400}), view, 480,
                                                      1300)),
        &layer);
    ASSERT_TRUE(shown);
    const gfx::Rect body = shown->body()->getRect();
    ui::ControlEvent press(ui::ControlEvent::Press, gfx::Point{(body.minX + body.maxX) / 2, (body.minY + body.maxY) / 2});
    layer.handleEvent(press);
    EXPECT_TRUE(press.handled);
    EXPECT_EQ(shown->body()->shownImage(), &key(NamedImage::np_event_message_body_p));
    ui::ControlEvent release(ui::ControlEvent::Release, press.point);
    release.target = press.target;
    layer.handleEvent(release);
    EXPECT_EQ(shown->body()->shownImage(), &key(NamedImage::np_event_message_body));
}

TEST_F(BalloonPartsTest, TheFriendsListOfTheServiceMovesAndClosesTheFriendsBalloon)
{
    friendstest::ServicePort port;
    friendstest::RecordingHost friendsHost;
    FriendsRequestOwner owner;
    friends::PendingRequestList requests(owner, [] { return int64_t(1700000000); });
    friends::FriendsProtocolClient client(nullptr);
    friends::FriendsList list(client, requests, port, Settings::instance(), friendsHost);
    FriendsListDirectory directory(list);
    auto device = [](int64_t id) {
        friends::DeviceUpdate d;
        d.deviceId = id;
        d.hasStatus = true;
        d.status = 1;
        return d;
    };
    friends::UserUpdate ann;
    ann.userId = 10;
    ann.hasFields = true;
    friends::ProfileFieldUpdate nick;
    nick.id = 0;
    nick.value.text = u"ann";
    nick.value.isSet = true;
    ann.fields.push_back(nick);
    ann.hasDevices = true;
    ann.devices = {device(101)};
    ann.hasStatus = true;
    ann.status = 1;  // exact positions
    auto at = [&](const gfx::Point& pixel) {
        friends::DevicePosition p;
        p.deviceId = 101;
        p.point = view.screenToMap(pixel);
        p.time = 1700000000;
        return p;
    };
    list.onFriendsUpdate(true, {ann}, {});
    list.onFriendsPositions({at({240, 400})});
    port.pump();

    BalloonManager manager(cache, true);
    EXPECT_EQ(manager.showFriendBalloon(directory, 999, view, 480, &layer), nullptr);
    MapBalloon* shown = manager.showFriendBalloon(directory, 101, view, 480, &layer);
    ASSERT_TRUE(shown);
    EXPECT_EQ(utf8(shown->lines()[0]), "ann");
    EXPECT_NEAR(shown->tailTip().x, 240, 1);

    // The friend moves: the same balloon hangs at the new place after the next frame.
    list.onFriendsPositions({at({300, 450})});
    port.pump();
    ASSERT_EQ(manager.balloon(), shown);
    manager.updatePosition(view, 480, 800);
    EXPECT_NEAR(shown->tailTip().x, 300, 1);
    EXPECT_NEAR(shown->tailTip().y, 450, 1);

    // The friendship ends: the balloon closes at the notice.
    list.onFriendsUpdate(false, {}, {10});
    port.pump();
    EXPECT_EQ(manager.balloon(), nullptr);
    EXPECT_EQ(layer.childCount(), 0u);
}

// The marker over a map without objects, with the user's waypoints and a road event.
class MarkerPicksTest : public BuiltInSkinFixture {
protected:
    void SetUp() override
    {
        BuiltInSkinFixture::SetUp();
        view.setScreenSize(ScreenSize{480, 800}, true);
        view.setZoom(ScreenSize{480, 800}, 0, MapViewListener::none(), 8.0f, 0);
        Settings::instance().ShowWaypoints.set(true);
        Settings::instance().EnableEvents.set(true);
    }
    void TearDown() override
    {
        waypoints.clear();
        BuiltInSkinFixture::TearDown();
    }
    Waypoint* waypointAt(const gfx::Point& at, const char16_t* name)
    {
        return waypoints.create(at, os::DateTime(), 0, false, name, nullptr, true);
    }
    MapMarker::Context context()
    {
        MapMarker::Context c{Settings::instance()};
        c.map = &map;
        c.view = &view;
        c.waypoints = &waypoints;
        c.waypointPickPixels = 16;
        c.findRoadEvent = [this](const gfx::Point& point, float, gfx::Point& at, cache::RoadEventInfo& out) {
            ++eventQueries;
            if (!eventAt || point != *eventAt)
                return false;
            at = *eventAt;
            out = accident(50);
            return true;
        };
        return c;
    }
    void tap(const gfx::Point& at, const PlaceRecord* record = nullptr)
    {
        marker.setPoint(at, record);
        marker.setTolerance(10.0f, context());
        marker.setHidden(false);
        marker.pickObjects(context());
    }

    FakeHost fakeHost;
    HostScope scope{fakeHost};
    TestApplication app;
    NeutralMap map{MapLocation(u"empty.qm2", 0, nullptr)};
    MapView view;
    WaypointStore waypoints;
    MapMarker marker;
    std::unique_ptr<gfx::Point> eventAt;
    int eventQueries = 0;
};

TEST_F(MarkerPicksTest, WaypointsWithinTheirIconArePickedButNeverHiddenOnesOrTheGivenOneTwice)
{
    const gfx::Point here = view.screenToMap({240, 400});
    const int32_t step = view.pixelsToMapUnits(1);
    ASSERT_GT(step, 0);
    Waypoint* near = waypointAt({here.x + 4 * step, here.y}, u"Camp");
    Waypoint* hidden = waypointAt(here, u"Gone");
    hidden->hide();
    waypointAt({here.x + 40 * step, here.y}, u"Far");
    tap(here);
    ASSERT_EQ(marker.itemCount(), 1u);
    EXPECT_EQ(marker.item(0).kind, MapMarker::waypointKind);
    EXPECT_EQ(utf8(marker.item(0).name), "Camp");
    EXPECT_EQ(marker.firstWaypoint(), near);
    EXPECT_TRUE(marker.isWaypointEntry(0));
    EXPECT_FALSE(marker.isWaypointEntry(1));

    // The waypoint given as the tapped object is not added again.
    PlaceRecord given;
    given.kind = MapMarker::waypointKind;
    given.name = near->name;
    given.position = near->position;
    given.creatorRecord = near;
    tap(here, &given);
    EXPECT_EQ(marker.itemCount(), 1u);
    EXPECT_TRUE(marker.item(0).tapped);

    // With ShowWaypoints off the point is alone.
    Settings::instance().ShowWaypoints.set(false);
    tap(here);
    ASSERT_EQ(marker.itemCount(), 1u);
    EXPECT_EQ(marker.item(0).kind, MapMarker::pointKind);
}

TEST_F(MarkerPicksTest, TheRoadEventAtThePointIsKeptUntilTheMarkerHidesAndOnlyWithEventsOn)
{
    const gfx::Point here = view.screenToMap({240, 400});
    eventAt.reset(new gfx::Point(here));
    tap(here);
    ASSERT_TRUE(marker.hasRoadEvent());
    EXPECT_EQ(marker.roadEventPoint(), here);
    EXPECT_EQ(utf8(marker.roadEvent().description), "Two cars");
    BalloonManager manager(cache, true);
    MapBalloon* balloon = manager.showRoadEventBalloon(marker, view, 480, 50 + 25 * 3600, nullptr);
    ASSERT_TRUE(balloon);
    EXPECT_EQ(utf8(balloon->lines()[0]), "Accident, one day");
    EXPECT_NEAR(balloon->tailTip().x, 240, 1);

    marker.setHidden(true);
    EXPECT_FALSE(marker.hasRoadEvent());
    EXPECT_EQ(manager.showRoadEventBalloon(marker, view, 480, 100, nullptr), nullptr);
    EXPECT_EQ(manager.balloon(), nullptr);

    // Elsewhere, or with events off, no event and no question asked.
    tap({here.x + 1000, here.y});
    EXPECT_FALSE(marker.hasRoadEvent());
    Settings::instance().EnableEvents.set(false);
    const int asked = eventQueries;
    tap(here);
    EXPECT_FALSE(marker.hasRoadEvent());
    EXPECT_EQ(eventQueries, asked);
}

// A host whose road events, report channel and friendship notices the test holds.
class RoadEventHost : public NullMapScreenHost {
public:
    void initMapData() override {}
    void afterFirstFrame() override {}
    void onFirstFrame() override {}
    MapViewListener& positionStore() override { return MapViewListener::none(); }
    void closeMaps() override {}
    bool roadEventNear(const gfx::Point& point, float metres, gfx::Point& at, cache::RoadEventInfo& out) override
    {
        if (throws)
            throw std::runtime_error("store");
        if (!eventAt || metres <= 0 || std::abs(int64_t(point.x) - eventAt->x) > 2000 ||
            std::abs(int64_t(point.y) - eventAt->y) > 2000)
            return false;
        at = *eventAt;
        out = accident(10);
        return true;
    }
    bool canSendRoadEventReport() override { return canSend; }
    void showRoadEventInfo(const gfx::Point& at, const cache::RoadEventInfo& event) override
    {
        infoPages.push_back({at, event});
    }
    bool sendRoadEventReport(const clients::RoadEventReport& report) override
    {
        reports.push_back(report);
        return true;
    }
    bool takeFriendshipNotice(friends::FriendsItem& item) override
    {
        ++noticeAsks;
        if (notices.empty())
            return false;
        item = notices.front();
        notices.pop_front();
        return true;
    }
    std::unique_ptr<gfx::Point> eventAt;
    bool canSend = true;
    bool throws = false;
    std::vector<clients::RoadEventReport> reports;
    std::vector<std::pair<gfx::Point, cache::RoadEventInfo>> infoPages;
    std::deque<friends::FriendsItem> notices;
    int noticeAsks = 0;
};

class StubSources : public render::OverlaySources {
public:
    Map* globalMap() const override { return nullptr; }
};

class ClockedApplication : public TestApplication {
public:
    int32_t addTimer(uint32_t interval, os::TimerListener* listener) override { return clock.add(interval, listener); }
    void removeTimer(int32_t& id) override { clock.remove(id); }
    void postMessage(int32_t id, uintptr_t) override { posted.push_back(id); }
    // The skin's pictures of the fixture, for the screens made in the test.
    ImageCache* imageCache() const override { return images; }
    ManualClock clock;
    std::vector<int32_t> posted;
    ImageCache* images = nullptr;
};

class MapScreenBalloonTest : public BuiltInSkinFixture {
protected:
    void SetUp() override
    {
        BuiltInSkinFixture::SetUp();
        mapPages.modal.runInApplication();
        globalMapView() = MapView();
        render::setOverlaySources(&sources);
        Settings& settings = Settings::instance();
        settings.MapView.set(0);
        settings.MapTilt.set(0);
        settings.MapOrientation.set(0);
        settings.MapZoom.set(8);
        settings.EnableEvents.set(true);
        settings.HideButtonsTime.set(0);
        app.images = &cache;
        screen.reset(new MapScreen(mapPages.context(), &host));
        screen->motion().setDpi(254);
        screen->onCreate();
        screen->layout(480, 800);
        screen->onShown();
        canvas.reset(new os::Canvas(os::Canvas::format32, 480, 800));
        screen->drawMap(*canvas);
    }
    void TearDown() override
    {
        screen.reset();
        render::setOverlaySources(nullptr);
        BuiltInSkinFixture::TearDown();
    }
    // A finger down and up at the pixel, as the host delivers it.
    void click(const gfx::Point& at)
    {
        screen->onPointerDown(at.x, at.y);
        screen->onPointerUp(at.x, at.y);
    }

    FakeHost fakeHost;
    HostScope scope{fakeHost};
    ClockedApplication app;
    StubSources sources;
    RoadEventHost host;
    // The map screen opens its pages in the test application's modal loop.
    test_support::PageContextFixture mapPages{cache};
    std::unique_ptr<MapScreen> screen;
    std::unique_ptr<os::Canvas> canvas;
};

TEST_F(MapScreenBalloonTest, ATapOnARoadEventOpensItsBalloonAndItsButtonsAnswerTheEvent)
{
    const gfx::Point pixel{240, 500};
    const gfx::Point event = screen->view().screenToMap(pixel);
    host.eventAt.reset(new gfx::Point(event));
    struct Case {
        const char* name;
        bool reject;
        uint32_t type;
    };
    for (const Case& c : {Case{"confirm", false, clients::RoadEventReport::confirm},
                          Case{"reject", true, clients::RoadEventReport::reject}}) {
        host.reports.clear();
        ASSERT_TRUE(screen->onMapTap(pixel.x, pixel.y)) << c.name;
        MapBalloon* balloon = screen->balloonManager().balloon();
        ASSERT_TRUE(balloon) << c.name;
        ASSERT_EQ(balloon->kind(), MapBalloon::roadEventKind) << c.name;
        EXPECT_EQ(balloon->parent(), MapScreenTestPeer::balloonLayer(*screen)) << c.name;
        EXPECT_NEAR(balloon->tailTip().x, pixel.x, 2) << c.name;
        const gfx::Rect r = balloon->getRect();
        const int32_t middle = r.minY + (r.maxY - r.minY - balloon->tail()->height()) / 2;
        click(c.reject ? gfx::Point{r.maxX - 3, middle} : gfx::Point{r.minX + 3, middle});
        ASSERT_EQ(host.reports.size(), 1u) << c.name;
        EXPECT_EQ(host.reports[0].type, c.type) << c.name;
        EXPECT_EQ(host.reports[0].x, event.x) << c.name;
        EXPECT_EQ(host.reports[0].y, event.y) << c.name;
        EXPECT_EQ(host.reports[0].event.kind, 1) << c.name;
        EXPECT_NE(host.reports[0].event.time, 0u) << c.name;
        // The cursor actions close: no balloon, no marker.
        EXPECT_EQ(screen->balloonManager().balloon(), nullptr) << c.name;
        EXPECT_TRUE(screen->marker().isHidden()) << c.name;
    }
    // The body's part sends nothing itself: it closes the balloon and hands the host the
    // event and its point for the info page, which answers the event.
    ASSERT_TRUE(screen->onMapTap(pixel.x, pixel.y));
    MapBalloon* balloon = screen->balloonManager().balloon();
    ASSERT_TRUE(balloon);
    const gfx::Rect r = balloon->getRect();
    host.reports.clear();
    ASSERT_TRUE(host.infoPages.empty());
    click({(r.minX + r.maxX) / 2, r.minY + 4});
    EXPECT_TRUE(host.reports.empty());
    EXPECT_EQ(screen->balloonManager().balloon(), nullptr);
    ASSERT_EQ(host.infoPages.size(), 1u);
    EXPECT_EQ(host.infoPages[0].first.x, event.x);
    EXPECT_EQ(host.infoPages[0].first.y, event.y);
    EXPECT_EQ(host.infoPages[0].second.kind, accident(10).kind);
    EXPECT_EQ(host.infoPages[0].second.time, accident(10).time);

    // A store that throws and events turned off: the tap places the cursor, no event.
    screen->closeMapBalloon();
    screen->marker().setHidden(true);
    host.throws = true;
    EXPECT_TRUE(screen->onMapTap(pixel.x, pixel.y));
    EXPECT_EQ(screen->balloonManager().balloon(), nullptr);
    EXPECT_FALSE(screen->marker().isHidden());
    host.throws = false;
    Settings::instance().EnableEvents.set(false);
    screen->marker().setHidden(true);
    EXPECT_TRUE(screen->onMapTap(pixel.x, pixel.y));
    EXPECT_EQ(screen->balloonManager().balloon(), nullptr);
}

TEST_F(MapScreenBalloonTest, FriendshipNoticesNameTheFriendAsAnArgumentAndWaitWhileTheMapIsNotOnTop)
{
    struct Case {
        uint8_t direction, state;
        const char* text;
    };
    for (const Case& c : {Case{0, 0, "%n%ls Eve wants to be your friend!"},
                          Case{1, 1, "%n%ls Eve has agreed to be your friend!"},
                          Case{1, 2, "%n%ls Eve has disagreed to be your friend."}, Case{0, 1, ""},
                          Case{1, 0, ""}}) {
        friends::FriendsItem item;
        item.direction = c.direction;
        item.state = c.state;
        item.name = u"%n%ls Eve";
        EXPECT_EQ(utf8(MapScreenTestPeer::friendshipNoticeText(item)), c.text) << int(c.direction) << int(c.state);
    }

    friends::FriendsItem incoming;
    incoming.direction = 0;
    incoming.state = 0;
    incoming.name = u"Eve";
    host.notices.push_back(incoming);
    // The test's application has no window on top: nothing is taken.
    EXPECT_TRUE(screen->onMessage(45, 0));
    EXPECT_EQ(host.noticeAsks, 0);
    EXPECT_EQ(host.notices.size(), 1u);
}

// A control that counts its ends.
class CountedControl : public ui::Control {
public:
    explicit CountedControl(int& ends)
        : ui::Control(nullptr, 0)
        , m_ends(ends)
    {
    }
    ~CountedControl() override { ++m_ends; }

private:
    int& m_ends;
};

TEST_F(MapScreenBalloonTest, HintsAndMessageBalloonsShowOnlyOnTopAndTheHandedOverContentIsFreed)
{
    // The test's application has no window on top: nothing shows, the content goes.
    int ends = 0;
    screen->showMessageBalloon(100, 100, new CountedControl(ends), nullptr);
    EXPECT_EQ(ends, 1);
    const size_t children = screen->rootControl() ? screen->rootControl()->childCount() : 0;
    screen->showHint(100, 100, os::String(u"Hint"));
    EXPECT_EQ(screen->rootControl() ? screen->rootControl()->childCount() : 0, children);
}

TEST_F(MapScreenBalloonTest, TheCentrePixelIsInTheMiddleNorthUpAndThreeQuartersDownTurnedByTheCourse)
{
    EXPECT_EQ(screen->view().centerPixel(), (gfx::Point{240, 400}));
    const gfx::Point centre{screen->view().centerX, screen->view().centerY};
    screen->motion().setMapOrientation(1, true);
    EXPECT_EQ(screen->view().centerPixel(), (gfx::Point{240, 600}));
    // The centre stays the same map point, now drawn lower.
    EXPECT_EQ(screen->view().mapToScreen(centre), (gfx::Point{240, 600}));
    // Switching to 3D and back keeps the place of the course-up centre.
    screen->motion().setMapView(1);
    EXPECT_EQ(screen->view().centerPixel(), (gfx::Point{240, 600}));
    screen->motion().setMapView(0);
    EXPECT_EQ(screen->view().centerPixel(), (gfx::Point{240, 600}));
    screen->motion().setMapOrientation(0, true);
    EXPECT_EQ(screen->view().centerPixel(), (gfx::Point{240, 400}));
    // A screen shown with the map turned by the course starts with the lower centre.
    Settings::instance().MapOrientation.set(1);
    screen.reset();
    screen.reset(new MapScreen(mapPages.context(), &host));
    screen->onCreate();
    screen->layout(480, 800);
    screen->onShown();
    EXPECT_EQ(screen->view().centerPixel(), (gfx::Point{240, 600}));
}

}  // namespace mapballoonpartstest
