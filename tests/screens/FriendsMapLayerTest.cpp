/*
 * Tests how the map layer turns friends' device positions into markers, covering grouping,
 * selection, hit testing and the look handed to the painter. A test gives positions as screen
 * pixels, which the fixture converts to map points and feeds straight into the friends list as if
 * an update had arrived. Pumping the port then delivers the notices, and only after that is the
 * layer updated or drawn. Grouping goes by the painter's sample size and hit testing by the
 * rectangles returned from drawing, so the fake painter lets the two differ. The layer keeps its
 * markers between calls, so the queries answer for the latest update or draw.
 */
#include "screens/friends/FriendsMapLayer.h"

#include "gfx/Canvas.h"
#include "render/view/MapView.h"
#include "services/friends/FriendsList.h"
#include "services/friends/FriendsPositionCache.h"
#include "services/friends/FriendsProtocolClient.h"
#include "services/friends/OwnAccount.h"
#include "services/friends/PublicPeople.h"
#include "services/friends/UserDirectory.h"
#include "ui/settings/Settings.h"

#include "support/FriendsServiceFixture.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace friendsmaplayertest {

// Markers 40 x 20 at the sample size; drawn ones as wide as asked, so that drawn markers
// can overlap where grouping kept them apart. The looks drawn are kept.
class SamplePainter : public friends::FriendMarkerPainter {
public:
    // Affects only the rectangles reported while drawing; grouping keeps using the 40 wide sample.
    int32_t drawnWidth = 40;
    // Grows with every marker drawn and is not emptied between draws, so a test that draws twice
    // clears it first.
    std::vector<friends::FriendMarkerLook> looks;

    void measureSample(int32_t& width, int32_t& height) override
    {
        width = 40;
        height = 20;
    }
    // The point is the middle of the marker's bottom side: at (200, 400) and 40 wide the rectangle
    // is x 180 to 220, y 380 to 400. Adding the full width to the left side keeps an odd width
    // exact.
    gfx::Rect placeMarker(os::Canvas&, const gfx::Point& at, const friends::FriendMarkerLook& look) override
    {
        looks.push_back(look);
        return gfx::Rect{at.x - drawnWidth / 2, at.y - 20, at.x - drawnWidth / 2 + drawnWidth, at.y};
    }
};

// Stands in for the service that the request list reports to, and accepts each error without
// acting on it.
class NoOwner : public friends::RequestOwner {
public:
    bool handleRequestError(const friends::PendingRequestRef&, uint8_t) override { return true; }
};

// The has flags say which parts of the update carry a value, so each part filled in here sets its
// flag too.
friends::DeviceUpdate shown(int64_t id, const char16_t* name)
{
    friends::DeviceUpdate d;
    d.deviceId = id;
    d.hasStatus = true;
    d.status = 1;
    d.hasName = true;
    d.name = name;
    return d;
}

// The nickname travels as profile field 0; the drawing tests read it back as the look's userName.
friends::UserUpdate person(uint32_t id, const char16_t* nick, std::vector<friends::DeviceUpdate> devices)
{
    friends::UserUpdate u;
    u.userId = id;
    u.hasFields = true;
    friends::ProfileFieldUpdate field;
    field.id = 0;
    field.value.text = nick;
    field.value.isSet = true;
    u.fields.push_back(field);
    u.hasDevices = true;
    u.devices = std::move(devices);
    return u;
}

// Builds the real list, people, account, directory and position cache without a connection, so the
// tests call the list's handlers directly.
class FriendsMapLayerTest : public friendstest::FriendsServiceFixture {
protected:
    FriendsMapLayerTest()
    {
        Settings::initialize();
        Settings& settings = Settings::instance();
        // The settings are one shared instance, so those the tests depend on are set here instead
        // of being taken as an earlier test left them.
        settings.FriendsNewFriendsPrivacy.set(1);
        settings.FriendsShowPublicPeople.set(true);
        settings.FriendsHideOffline.set(false);
        list.reset(new friends::FriendsList(client, requests, port, settings, host));
        people.reset(new friends::PublicPeople(client, requests, *list, port, settings, host));
        own.reset(new friends::OwnAccount(client, requests, port, host));
        directory.reset(new friends::UserDirectory(client, requests, *list, *people, *own, port));
        cache.reset(new friends::FriendsPositionCache(*list, *people, *own));
        view.setScreenSize(screen, true);
        // Plain pointers into the objects above, so this is filled in only once they exist.
        sources = {cache.get(), directory.get(), people.get()};
    }
    ~FriendsMapLayerTest() override
    {
        // Reverse order of construction: the cache and the directory were built on references to
        // the others and have to go before them.
        cache.reset();
        directory.reset();
        own.reset();
        people.reset();
        list.reset();
    }

    // The map point that the view puts exactly at the pixel.
    gfx::Point mapAt(gfx::Point pixel)
    {
        // Converting a pixel to the map and back may land on a neighbouring pixel, and one pixel
        // decides whether markers overlap. So the points around the guess are tried until one maps
        // back exactly.
        const gfx::Point guess = view.screenToMap(pixel);
        for (int32_t dy = -40; dy <= 40; ++dy)
            for (int32_t dx = -40; dx <= 40; ++dx) {
                const gfx::Point p {guess.x + dx, guess.y + dy};
                if (view.mapToScreen(p) == pixel)
                    return p;
            }
        ADD_FAILURE() << "no map point at " << pixel.x << "," << pixel.y;
        return guess;
    }

    // One friend per device, each at its pixel, reported now; then the notices delivered.
    void friendsAt(const std::vector<std::pair<int64_t, gfx::Point>>& devices, uint32_t time = 1700000000)
    {
        std::vector<friends::UserUpdate> users;
        std::vector<friends::DevicePosition> positions;
        for (const auto& [id, pixel] : devices) {
            // The name ends in the last digit of the id, so ids 1 and 11 are both "user1"; tests
            // that compare names need ids with different last digits.
            const std::u16string name = u"user" + std::u16string(1, char16_t(u'0' + id % 10));
            users.push_back(person(uint32_t(id), name.c_str(), {shown(id, u"Phone")}));
            friends::DevicePosition p;
            p.deviceId = id;
            p.point = mapAt(pixel);
            p.time = time;
            positions.push_back(p);
        }
        // With true the update replaces the whole list, which lets a test call this repeatedly: a
        // device from one case is gone in the next unless it is listed again.
        list->onFriendsUpdate(true, users, {});
        list->onFriendsPositions(positions);
        port.pump();
    }

    // Updates the layer without drawing. The markers are sorted so that the comparison doesn't
    // depend on their order; the ids inside each marker stay as the layer gives them.
    std::vector<std::vector<int64_t>> groups()
    {
        layer.update(view, screen, sources);
        std::vector<std::vector<int64_t>> out;
        for (const friends::FriendsMapMarker& m : layer.markers())
            out.push_back(m.ids);
        std::sort(out.begin(), out.end());
        return out;
    }

    void drawNow(uint32_t now = 1700000000)
    {
        // A tiny canvas is enough because the painter never touches it; the layer gets the screen
        // size separately.
        os::Canvas canvas(os::Canvas::format32, 4, 4);
        layer.draw(canvas, view, screen, {0, 0}, true, sources, os::DateTime(int64_t(now)));
    }

    NoOwner owner;
    int64_t clockNow = 1000;
    // The clock is read through the lambda at each call, so changing clockNow moves the time for
    // requests already in the list.
    friends::PendingRequestList requests {owner, [this] { return clockNow; }};
    friends::FriendsProtocolClient client {nullptr};
    os::OwnedPtr<friends::FriendsList> list;
    os::OwnedPtr<friends::PublicPeople> people;
    os::OwnedPtr<friends::OwnAccount> own;
    os::OwnedPtr<friends::UserDirectory> directory;
    os::OwnedPtr<friends::FriendsPositionCache> cache;
    ScreenSize screen {480, 800};
    MapView view;
    friends::FriendsMapSources sources;
    SamplePainter painter;
    // Built from the painter, which therefore has to be declared before it.
    friends::FriendsMapLayer layer {painter, Settings::instance()};
};

using Groups = std::vector<std::vector<int64_t>>;

// With the 40 x 20 sample, a device at x 200 covers 180 to 220. One at 239 starts at 219 and
// shares a pixel column, while one at 240 starts at 220 and only touches, so right and bottom
// sides don't count as covered.
TEST_F(FriendsMapLayerTest, OverlappingSampleRectanglesShareAMarker)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int64_t, gfx::Point>> devices;
        Groups groups;
    } cases[] = {
        {"one pixel of overlap", {{1, {200, 400}}, {2, {239, 400}}}, {{1, 2}}},
        {"touching sides", {{1, {200, 400}}, {2, {240, 400}}}, {{1}, {2}}},
        {"touching top and bottom", {{1, {200, 400}}, {2, {200, 420}}}, {{1}, {2}}},
        {"one pixel vertically", {{1, {200, 400}}, {2, {200, 419}}}, {{1, 2}}},
        // 3 overlaps both earlier markers and joins the first one made.
        {"between two markers", {{1, {200, 400}}, {2, {250, 400}}, {3, {225, 400}}}, {{1, 3}, {2}}},
        {"off the screen", {{1, {200, 400}}, {2, {5000, 400}}}, {{1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        friendsAt(c.devices);
        EXPECT_EQ(groups(), c.groups);
    }
}

// Device 1 covers x 180 to 220, 2 covers 210 to 250 and 3 covers 240 to 280. Unselected, 2 joins 1
// but 3 stays apart, because a marker keeps its first device's rectangle. Once 2 is selected its
// own rectangle counts, and that overlaps both neighbours.
TEST_F(FriendsMapLayerTest, TheSelectedDeviceTakesOverTheMarkersItOverlaps)
{
    friendsAt({{1, {200, 400}}, {2, {230, 400}}, {3, {260, 400}}, {4, {400, 400}}});
    EXPECT_EQ(groups(), (Groups {{1, 2}, {3}, {4}}));
    layer.selectDevice(2);
    EXPECT_EQ(groups(), (Groups {{1, 2, 3}, {4}}));
    const friends::FriendsMapMarker* selected = nullptr;
    for (const friends::FriendsMapMarker& m : layer.markers())
        if (m.ids.size() == 3)
            selected = &m;
    // Points into the layer's markers, so it is used before groups() updates them again below.
    ASSERT_NE(selected, nullptr);
    // The selected device represents the marker even though the ids still list 1 first.
    EXPECT_EQ(selected->firstId, 2);
    gfx::Rect rect;
    ASSERT_TRUE(layer.markerRectOfDevice(3, rect));
    EXPECT_EQ(rect, selected->screenRect);
    layer.clearSelection();
    EXPECT_EQ(groups(), (Groups {{1, 2}, {3}, {4}}));
}

TEST_F(FriendsMapLayerTest, HitsMissTheRightAndBottomEdgesAndTakeTheTopmostMarker)
{
    friendsAt({{1, {200, 400}}, {2, {240, 410}}});
    EXPECT_EQ(layer.markerAt({200, 390}), nullptr) << "never drawn";
    // Drawn 60 wide, the two overlap on x 220-229; 2 lies lower on the screen, so it is
    // drawn later and is the one hit there.
    painter.drawnWidth = 60;
    drawNow();
    // Still two markers: at the sample width they only touch at x 220. As drawn, 1 covers x 170 to
    // 229 and y 380 to 399, and 2 covers x 210 to 269 and y 390 to 409.
    ASSERT_EQ(layer.markers().size(), 2u);
    int64_t id = 0;
    ASSERT_TRUE(layer.deviceIdAt({225, 395}, id));
    EXPECT_EQ(id, 2);
    ASSERT_TRUE(layer.deviceIdAt({171, 380}, id));
    EXPECT_EQ(id, 1);
    EXPECT_TRUE(layer.deviceIdAt({170, 380}, id));
    EXPECT_FALSE(layer.deviceIdAt({169, 380}, id)) << "left of the first";
    EXPECT_FALSE(layer.deviceIdAt({270, 405}, id)) << "the right edge";
    EXPECT_FALSE(layer.deviceIdAt({250, 410}, id)) << "the bottom edge";
    std::vector<int64_t> ids;
    // The last pixel inside the right and bottom edges still hits.
    EXPECT_TRUE(layer.idsAt({269, 409}, ids));
    EXPECT_EQ(ids, (std::vector<int64_t> {2}));

    layer.reset();
    EXPECT_EQ(layer.markerAt({225, 395}), nullptr);
    EXPECT_EQ(layer.markerAt({200, 390}), nullptr);
    EXPECT_TRUE(layer.markers().empty());
}

TEST_F(FriendsMapLayerTest, AgeClassesOfflineDevicesAndTheSecondLine)
{
    struct Age {
        uint32_t age;
        uint32_t ageClass;
    } ages[] = {{0, 0}, {599, 0}, {600, 1}, {3599, 1}, {3600, 2}, {86399, 2}, {86400, 3}, {UINT32_MAX, 3}};
    // A new class starts exactly at 600, 3600 and 86400 seconds.
    for (const Age& a : ages)
        EXPECT_EQ(friends::positionAgeClass(a.age), a.ageClass) << a.age;

    // One user with two devices (each marker names its device), reported 10 minutes ago;
    // another reported in the future; all offline.
    std::vector<friends::DevicePosition> positions;
    for (int64_t id : {11, 12, 21}) {
        friends::DevicePosition p;
        p.deviceId = id;
        p.point = mapAt({100 + int32_t(id) * 10, id < 20 ? 200 : 600});
        p.time = id < 20 ? 1700000000 - 600 : 1700000000 + 5000;
        positions.push_back(p);
    }
    // Device 12 would stand 10 pixels from 11 and share its marker; moved away, each shows its own
    // look.
    positions[1].point = mapAt({300, 300});
    list->onFriendsUpdate(true,
                          {person(1, u"ann", {shown(11, u"Phone"), shown(12, u"Car")}),
                           person(2, u"bo", {shown(21, u"Phone")})},
                          {});
    list->onFriendsPositions(positions);
    port.pump();
    drawNow();
    ASSERT_EQ(painter.looks.size(), 3u);
    std::vector<std::string> drawn;
    for (const friends::FriendMarkerLook& look : painter.looks)
        drawn.push_back(utf8(look.userName) + "/" + utf8(look.deviceName) + "/" + std::to_string(look.ageClass) +
                        (look.online ? "/on" : "/off") + "/" + std::to_string(look.count));
    std::sort(drawn.begin(), drawn.end());
    // The device name is given only for the user with two devices, and a marker for a single
    // device has count -1. The position dated in the future falls into class 3, the oldest.
    EXPECT_EQ(drawn, (std::vector<std::string> {"ann/Car/1/off/-1", "ann/Phone/1/off/-1", "bo//3/off/-1"}));

    // Hidden offline devices are not drawn; an online one still is.
    Settings::instance().FriendsHideOffline.set(true);
    // Brings user 2 and device 21 online, while both of ann's devices stay offline and drop out.
    list->onFriendsPresence({}, {21}, {}, {2});
    port.pump();
    painter.looks.clear();
    drawNow();
    ASSERT_EQ(painter.looks.size(), 1u);
    EXPECT_EQ(utf8(painter.looks[0].userName), "bo");
    EXPECT_TRUE(painter.looks[0].online);
    Settings::instance().FriendsHideOffline.set(false);
}

// A thousand devices on one point make one marker; a position at the ends of the map's
// range makes none.
TEST_F(FriendsMapLayerTest, CrowdsAndPositionsOutsideTheMap)
{
    std::vector<std::pair<int64_t, gfx::Point>> crowd;
    for (int64_t id = 1; id <= 1000; ++id)
        crowd.push_back({id, {240, 400}});
    friendsAt(crowd);
    friends::DevicePosition far;
    far.deviceId = 5000;
    far.point = gfx::Point {INT32_MAX, INT32_MIN};
    far.time = 1700000000;
    // With false the update adds to the list, so the crowd stays.
    list->onFriendsUpdate(false, {person(5000, u"far", {shown(5000, u"Phone")})}, {});
    list->onFriendsPositions({far});
    port.pump();
    drawNow();
    ASSERT_EQ(painter.looks.size(), 1u);
    EXPECT_EQ(painter.looks[0].count, 1000);
    ASSERT_EQ(layer.markers().size(), 1u);
    EXPECT_EQ(layer.markers()[0].ids.size(), 1000u);
    gfx::Rect rect;
    // A device that got no marker is reported by the return value.
    EXPECT_FALSE(layer.markerRectOfDevice(5000, rect));
}

TEST_F(FriendsMapLayerTest, AGroupShowsItsFirstDeviceAndItsCount)
{
    friendsAt({{1, {200, 400}}, {2, {210, 400}}, {3, {220, 400}}});
    drawNow();
    ASSERT_EQ(painter.looks.size(), 1u);
    EXPECT_EQ(painter.looks[0].count, 3);
    EXPECT_EQ(utf8(painter.looks[0].userName), "user1");
    EXPECT_EQ(layer.markers()[0].ids, (std::vector<int64_t> {1, 2, 3}));
}

}
