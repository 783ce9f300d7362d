/*
 * Tests the cache that says which devices are known, in which order, and where each one is,
 * drawing on the friends list, the public people and the own account. The fixture builds these
 * three around a client without a session, and each test makes the cache itself, so it can do so
 * before or after data has come in. Tests hand server answers straight to the components, pump the
 * port so that notices arrive, and then read ids and positions back.
 */
#include "services/friends/FriendsList.h"
#include "services/friends/FriendsPositionCache.h"
#include "services/friends/FriendsProtocolClient.h"
#include "services/friends/OwnAccount.h"
#include "services/friends/PublicPeople.h"
#include "ui/settings/Settings.h"

#include "support/FriendsServiceFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

class NoOwner : public friends::RequestOwner {
public:
    bool handleRequestError(const friends::PendingRequestRef&, uint8_t) override { return true; }
};

friends::DeviceUpdate shownDevice(int64_t id, const char16_t* name)
{
    friends::DeviceUpdate d;
    d.deviceId = id;
    d.hasStatus = true;
    d.status = 1;
    d.hasName = true;
    d.name = name;
    return d;
}

friends::UserUpdate friendUser(uint32_t id, const char16_t* nick, std::vector<friends::DeviceUpdate> devices)
{
    friends::UserUpdate u;
    u.userId = id;
    u.hasFields = true;
    friends::ProfileFieldUpdate field;
    field.id = 0;
    field.value.text = nick;
    field.value.isSet = true;
    u.fields.push_back(field);
    // This has to be read before the move below, which takes the devices out of the parameter. An
    // empty list makes an update that says nothing about devices.
    u.hasDevices = !devices.empty();
    u.devices = std::move(devices);
    return u;
}

friends::DevicePosition at(int64_t id, int32_t x, int32_t y)
{
    friends::DevicePosition p;
    p.deviceId = id;
    p.point = gfx::Point {x, y};
    p.time = 1700000000;
    return p;
}

// The friends list, the public people and the own account as the service wires them, with
// the cache on top; notices are delivered by the port's pump.
class FriendsPositionCacheTest : public friendstest::FriendsServiceFixture {
protected:
    FriendsPositionCacheTest()
    {
        Settings::initialize();
        Settings& settings = Settings::instance();
        settings.FriendsNewFriendsPrivacy.set(1);
        settings.FriendsShowPublicPeople.set(true);
        // The list comes before the people because they are given a reference to it; the settings
        // above are in place before either is built.
        list.reset(new friends::FriendsList(client, requests, port, settings, host));
        people.reset(new friends::PublicPeople(client, requests, *list, port, settings, host));
        own.reset(new friends::OwnAccount(client, requests, port, host));
    }
    ~FriendsPositionCacheTest() override
    {
        // The cache refers to the other three and the people refer to the list, so each object
        // goes before those it was given.
        cache.reset();
        own.reset();
        people.reset();
        list.reset();
    }

    std::vector<int64_t> ids()
    {
        port.pump();
        // The -99 put in beforehand must be gone afterwards: the cache replaces the contents of
        // the vector and does not append to them.
        std::vector<int64_t> out {-99};
        cache->allDeviceIds(out);
        return out;
    }

    NoOwner owner;
    int64_t clockNow = 1000;
    // The list is given the owner and a clock that reads clockNow, so both are declared, and thus
    // initialized, before it.
    friends::PendingRequestList requests {owner, [this] { return clockNow; }};
    friends::FriendsProtocolClient client {nullptr};
    os::OwnedPtr<friends::FriendsList> list;
    os::OwnedPtr<friends::PublicPeople> people;
    os::OwnedPtr<friends::OwnAccount> own;
    os::OwnedPtr<friends::FriendsPositionCache> cache;
};

TEST_F(FriendsPositionCacheTest, BeforeTheFirstFriendsNoticeOnlyPublicDevicesAreListed)
{
    people->onPeoplePositions({at(600, 10, 20), at(601, 11, 21)}, {});
    list->onFriendsUpdate(true, {friendUser(10, u"bob", {shownDevice(101, u"Phone")})}, {});
    list->onFriendsPositions({at(101, 5, 6)});
    // Made after the components filled, before their notices are delivered.
    cache.reset(new friends::FriendsPositionCache(*list, *people, *own));
    // The public devices come in their component's order, which is not fixed.
    std::vector<int64_t> listed {-99};
    cache->allDeviceIds(listed);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<int64_t> {600, 601}));
    gfx::Point p;
    // The friend's device already has a position here although it is not listed yet: the listing
    // waits for the notice, the lookup does not.
    ASSERT_TRUE(cache->positionOf(101, p));
    EXPECT_EQ(p, (gfx::Point {5, 6}));
    // The friends notice then brings the friend's device in front.
    listed = ids();
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0], 101);
    std::sort(listed.begin() + 1, listed.end());
    EXPECT_EQ(listed, (std::vector<int64_t> {101, 600, 601}));
}

TEST_F(FriendsPositionCacheTest, FriendsAreAnsweredFirstAndThisDeviceIsNeverListed)
{
    cache.reset(new friends::FriendsPositionCache(*list, *people, *own));
    friends::UserUpdate me = friendUser(77, u"me", {shownDevice(6, u"This phone"), shownDevice(7, u"Tablet")});
    // The login names 6 as this device, so 7 is another device of the same account and stays in
    // the list.
    own->onLoginResult(1, me, 6, u"This phone", u"");
    own->onOwnDevicesPositions({at(6, 1, 1), at(7, 2, 2)}, {});
    // Device 300 is a friend's without a position; 600 is both a public person's and a
    // friend's (the friends' place wins).
    list->onFriendsUpdate(true, {friendUser(10, u"bob", {shownDevice(300, u"Car"), shownDevice(600, u"Phone")})}, {});
    // The two places for 600 differ, so an answer of 90, 90 would show that the public one had
    // been taken.
    people->onPeoplePositions({at(600, 90, 90)}, {});
    list->onFriendsPositions({at(600, 40, 40)});
    const std::vector<int64_t> listed = ids();
    EXPECT_EQ(std::count(listed.begin(), listed.end(), 6), 0);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), 7), 1);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), 300), 1);
    gfx::Point p;
    // Device 300 was counted in the list above, so a device needs no position to be listed, and
    // callers must check the result of the lookup.
    EXPECT_FALSE(cache->positionOf(300, p));
    ASSERT_TRUE(cache->positionOf(600, p));
    EXPECT_EQ(p, (gfx::Point {40, 40}));
    ASSERT_TRUE(cache->positionOf(7, p));
    EXPECT_EQ(p, (gfx::Point {2, 2}));
    EXPECT_FALSE(cache->positionOf(12345, p));
}

TEST_F(FriendsPositionCacheTest, OnlineDevicesComeFirstThenOwnersAndDevicesByNameIgnoringCase)
{
    cache.reset(new friends::FriendsPositionCache(*list, *people, *own));
    list->onFriendsUpdate(true,
                          {friendUser(10, u"zed", {shownDevice(101, u"phone")}),
                           friendUser(11, u"Anna", {shownDevice(111, u"tablet"), shownDevice(112, u"Car")}),
                           friendUser(12, u"bert", {shownDevice(121, u"x")})},
                          {});
    // All four have the same status, so names decide: Anna's Car (112) and tablet (111), then
    // bert's 121, then zed's 101, although zed came first in the update.
    EXPECT_EQ(ids(), (std::vector<int64_t> {112, 111, 121, 101}));
    // The presence update names device 101 and its owner 10, which moves 101 to the front while
    // the other three keep their order.
    list->onFriendsPresence({}, {101}, {}, {10});
    EXPECT_EQ(ids(), (std::vector<int64_t> {101, 112, 111, 121}));
}

}
