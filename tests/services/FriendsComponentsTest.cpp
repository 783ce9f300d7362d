#include "services/friends/FriendsList.h"
#include "services/friends/FriendsMessages.h"
#include "services/friends/FriendsProtocolClient.h"
#include "services/friends/FriendshipRequests.h"
#include "services/friends/OwnAccount.h"
#include "services/friends/PublicPeople.h"
#include "services/friends/UserDirectory.h"

#include "os/io/ByteBufferOutputStream.h"

#include "support/FriendsServiceFixture.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using friendstest::RecordingHost;
using friendstest::ServicePort;

// A request the components queued: its type and its body (the request id first when the
// type takes one).
struct QueuedRequest {
    uint8_t type = 0;
    std::vector<uint8_t> body;

    uint32_t u32(size_t at) const
    {
        uint32_t v = 0;
        std::memcpy(&v, body.data() + at, 4);
        return v;
    }
    uint16_t u16(size_t at) const { return uint16_t(body[at] | (body[at + 1] << 8)); }
    int64_t i64(size_t at) const
    {
        int64_t v = 0;
        std::memcpy(&v, body.data() + at, 8);
        return v;
    }
};

std::vector<QueuedRequest> takeQueued(friends::FriendsProtocolClient& client)
{
    std::vector<QueuedRequest> out;
    for (;;) {
        os::ByteBufferOutputStream stream(64);
        uint8_t kind = 0;
        uint8_t sub = 0;
        if (!client.producer().produce(stream, kind, sub))
            return out;
        os::Vector<uint8_t> bytes;
        stream.takeBytes(bytes);
        out.push_back({sub, std::vector<uint8_t>(bytes.begin(), bytes.end())});
    }
}

// The service's side of the request list: failures that no component handled.
class UnhandledFailures : public friends::RequestOwner {
public:
    std::vector<std::string> failures;
    bool handleRequestError(const friends::PendingRequestRef& request, uint8_t code) override
    {
        failures.push_back(std::to_string(request->kind) + ":" + std::to_string(code));
        return true;
    }
};

class ListEvents : public friends::FriendsListListener, public friends::FriendshipRequestsListener,
                   public friends::PublicPeopleListener, public friends::OwnAccountListener,
                   public friends::UserDirectoryListener {
public:
    std::vector<std::string> events;
    void friendsChanged() override { events.push_back("friends"); }
    void positionsChanged() override { events.push_back("positions"); }
    void requestsChanged() override { events.push_back("requests"); }
    void usersChanged() override { events.push_back("users"); }
    void presenceChanged() override { events.push_back("presence"); }
    void usersFound(const std::vector<uint32_t>& ids) override
    {
        events.push_back("found " + std::to_string(ids.size()));
    }
    void searchFailed(const os::String& text) override { events.push_back("search failed " + utf8(text)); }
    void profileReceived(uint32_t userId, const friends::ProfileFieldTable& fields) override
    {
        events.push_back("profile " + std::to_string(userId) + " " + utf8(fields.field(0).text));
    }
    void profileFailed(const os::String& text) override { events.push_back("profile failed " + utf8(text)); }
};

// The six components on one request list and one client without a session, as the
// service wires them; the clock is the test's.
class FriendsComponentsTest : public friendstest::FriendsServiceFixture {
protected:
    FriendsComponentsTest()
    {
        Settings::initialize();
        Settings& settings = Settings::instance();
        list.reset(new friends::FriendsList(client, requests, port, settings, host));
        friendship.reset(new friends::FriendshipRequests(client, requests, port, host));
        people.reset(new friends::PublicPeople(client, requests, *list, port, settings, host));
        own.reset(new friends::OwnAccount(client, requests, port, host));
        directory.reset(new friends::UserDirectory(client, requests, *list, *people, *own, port));
        messages.reset(new friends::FriendsMessages(client, requests, port));
        list->addListener(&events);
        friendship->addListener(&events);
        people->addListener(&events);
        own->addListener(&events);
        directory->addListener(&events);
    }
    ~FriendsComponentsTest() override
    {
        messages.reset();
        directory.reset();
        own.reset();
        people.reset();
        friendship.reset();
        list.reset();
    }

    static friends::DeviceUpdate device(int64_t id, uint32_t status, const char16_t* name = u"")
    {
        friends::DeviceUpdate d;
        d.deviceId = id;
        d.hasStatus = true;
        d.status = status;
        d.hasName = name[0] != 0;
        d.name = name;
        return d;
    }
    static friends::UserUpdate user(uint32_t id, const char16_t* nick, std::vector<friends::DeviceUpdate> devices = {},
                                    int privacy = -1)
    {
        friends::UserUpdate u;
        u.userId = id;
        u.hasFields = true;
        friends::ProfileFieldUpdate field;
        field.id = 0;
        field.value.text = nick;
        field.value.isSet = true;
        u.fields.push_back(field);
        u.hasDevices = !devices.empty();
        u.devices = std::move(devices);
        if (privacy >= 0) {
            u.hasStatus = true;
            u.status = uint32_t(privacy);
        }
        return u;
    }
    static friends::DevicePosition position(int64_t id, int32_t x, int32_t y)
    {
        friends::DevicePosition p;
        p.deviceId = id;
        p.point = gfx::Point {x, y};
        p.time = 1700000000;
        return p;
    }
    std::vector<int64_t> shownDevices(uint32_t userId)
    {
        std::vector<int64_t> ids;
        friends::FriendsListViewRef view = list->view();
        if (friends::FriendsUser* u = view->findUser(userId))
            for (friends::FriendsDevice* d : u->devices())
                ids.push_back(d->id());
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    size_t userCount()
    {
        size_t n = 0;
        friends::FriendsListViewRef view = list->view();
        while (view->nextUser())
            ++n;
        return n;
    }
    size_t shownDeviceCount()
    {
        size_t n = 0;
        friends::FriendsListViewRef view = list->view();
        while (view->nextDevice())
            ++n;
        return n;
    }
    std::vector<std::string> takeEvents()
    {
        port.pump();
        std::vector<std::string> out = std::move(events.events);
        events.events.clear();
        return out;
    }

    UnhandledFailures unhandled;
    int64_t clockNow = 1000;
    friends::PendingRequestList requests {unhandled, [this] { return clockNow; }};
    friends::FriendsProtocolClient client {nullptr};
    ListEvents events;
    os::OwnedPtr<friends::FriendsList> list;
    os::OwnedPtr<friends::FriendshipRequests> friendship;
    os::OwnedPtr<friends::PublicPeople> people;
    os::OwnedPtr<friends::OwnAccount> own;
    os::OwnedPtr<friends::UserDirectory> directory;
    os::OwnedPtr<friends::FriendsMessages> messages;
};

// A full update keeps only what it lists; a partial one adds, changes and removes; a
// device with status 0 leaves the view (it stays known) and comes back with an empty
// place; a device reported under another user moves to it.
TEST_F(FriendsComponentsTest, UpdatesKeepTheListedFriendsAndTheirShownDevices)
{
    Settings::instance().FriendsNewFriendsPrivacy.set(2);
    list->onFriendsUpdate(true, {user(10, u"bob", {device(101, 1), device(102, 1)}), user(11, u"carol", {device(111, 1)}),
                                 user(12, u"old", {device(121, 1)})},
                          {});
    EXPECT_EQ(userCount(), 3u);
    EXPECT_EQ(shownDeviceCount(), 4u);
    list->onFriendsUpdate(true, {user(10, u"bob", {device(101, 1), device(102, 1)}), user(11, u"carol")}, {});
    EXPECT_EQ(userCount(), 2u);
    EXPECT_EQ(shownDevices(11), std::vector<int64_t> {});
    EXPECT_EQ(shownDevices(10), (std::vector<int64_t> {101, 102}));
    {
        friends::FriendsListViewRef view = list->view();
        EXPECT_EQ(view->findUser(12), nullptr);
        EXPECT_EQ(view->findDevice(121), nullptr);
    }

    list->onFriendsPositions({position(102, 500, 600)});
    list->onFriendsUpdate(false, {user(10, u"bob", {device(102, 0)})}, {});
    EXPECT_EQ(shownDevices(10), std::vector<int64_t> {101});
    {
        friends::FriendsListViewRef view = list->view();
        EXPECT_EQ(view->findDevice(102), nullptr);
    }
    list->onFriendsUpdate(false, {user(10, u"bob", {device(102, 1)})}, {});
    EXPECT_EQ(shownDevices(10), (std::vector<int64_t> {101, 102}));
    {
        friends::FriendsListViewRef view = list->view();
        ASSERT_NE(view->findDevice(102), nullptr);
        EXPECT_EQ(view->findDevice(102)->place().kind(), friends::FriendsPlace::none);
    }

    // Device 101 named under carol now: bob loses it.
    list->onFriendsUpdate(false, {user(11, u"carol", {device(101, 1)})}, {});
    EXPECT_EQ(shownDevices(10), std::vector<int64_t> {102});
    EXPECT_EQ(shownDevices(11), std::vector<int64_t> {101});
    {
        friends::FriendsListViewRef view = list->view();
        EXPECT_EQ(view->findDevice(101)->owner()->id(), 11u);
    }
    // Removed users and removed devices go; the all-devices flag replaces the devices.
    friends::UserUpdate replace = user(11, u"carol", {device(113, 1)});
    replace.replaceDevices = true;
    list->onFriendsUpdate(false, {replace}, {10});
    EXPECT_EQ(userCount(), 1u);
    EXPECT_EQ(shownDevices(11), std::vector<int64_t> {113});
    friends::UserUpdate removal = user(11, u"carol");
    removal.hasDevices = true;
    removal.removedDevices = {113};
    list->onFriendsUpdate(false, {removal}, {});
    EXPECT_EQ(shownDeviceCount(), 0u);
    // Every change told the listeners once and asked the map to draw again.
    EXPECT_EQ(takeEvents(), (std::vector<std::string> {"friends", "friends", "positions", "friends", "friends",
                                                        "friends", "friends", "friends"}));
    EXPECT_EQ(takeQueued(client).size(), 0u);
}

// The bad inputs: a device flipping between shown and hidden, hidden devices of a user who
// goes (and of a full update), presence and positions for unknown ids, 65,535 entries, a
// friend broken while a view is held. Under ASan a device left with a dangling owner or a
// stale view shows.
TEST_F(FriendsComponentsTest, BadInputsLeaveNoDanglingDevices)
{
    Settings::instance().FriendsNewFriendsPrivacy.set(2);
    for (int round = 0; round < 50; ++round)
        list->onFriendsUpdate(false, {user(10, u"bob", {device(101, uint32_t(round % 2)), device(102, 1)})}, {});
    EXPECT_EQ(shownDevices(10), (std::vector<int64_t> {101, 102}));
    list->onFriendsUpdate(false, {user(10, u"bob", {device(101, 0), device(103, 0)})}, {});
    // Bob goes with his hidden devices; a device known only hidden comes back new.
    list->onFriendsUpdate(false, {}, {10});
    list->onFriendsUpdate(false, {user(20, u"dan", {device(101, 1)})}, {});
    EXPECT_EQ(shownDevices(20), std::vector<int64_t> {101});
    list->onFriendsUpdate(false, {user(20, u"dan", {device(104, 0)})}, {});
    list->onFriendsUpdate(true, {user(21, u"eve", {device(104, 1)})}, {});
    EXPECT_EQ(shownDevices(21), std::vector<int64_t> {104});

    takeEvents();
    list->onFriendsPresence({999}, {104, 998}, {997}, {21, 996});
    list->onFriendsPositions({position(995, 1, 2), position(104, 3, 4)});
    EXPECT_EQ(takeEvents(), (std::vector<std::string> {"friends", "positions"}));
    {
        friends::FriendsListViewRef view = list->view();
        EXPECT_TRUE(view->findDevice(104)->isOnline());
        EXPECT_TRUE(view->findUser(21)->isOnline());
        EXPECT_EQ(view->findDevice(104)->place().point().x, 3);
    }

    // A friend broken while a view walks the list: the walk goes on over who is left.
    list->onFriendsUpdate(false, {user(22, u"fay", {device(105, 1)}), user(23, u"gil", {device(106, 1)})}, {});
    {
        friends::FriendsListViewRef view = list->view();
        size_t seen = 0;
        while (friends::FriendsUser* u = view->nextUser()) {
            ++seen;
            if (u->id() != 21)
                list->breakFriendship(u->id() == 22 ? 23 : 22);
        }
        EXPECT_LE(seen, 3u);
        EXPECT_GE(seen, 2u);
        EXPECT_EQ(view->findDevice(105) == nullptr || view->findDevice(106) == nullptr, true);
    }
    // Presence for a broken friend's devices is skipped.
    list->onFriendsPresence({}, {105, 106}, {}, {22, 23});
    EXPECT_EQ(userCount(), 2u);

    // Lists of 65,535 entries.
    std::vector<friends::UserUpdate> many;
    std::vector<friends::DevicePosition> positions;
    for (uint32_t i = 0; i < 65535; ++i) {
        many.push_back(user(100000 + i, u"x", {device(int64_t(1000000) + i, i % 3 == 0 ? 0 : 1)}));
        positions.push_back(position(int64_t(1000000) + i, int32_t(i), -int32_t(i)));
    }
    list->onFriendsUpdate(true, many, {});
    list->onFriendsPositions(positions);
    EXPECT_EQ(userCount(), 65535u);
    EXPECT_EQ(shownDeviceCount(), 65535u - 21845u);
    std::vector<uint32_t> all;
    for (uint32_t i = 0; i < 65535; ++i)
        all.push_back(100000 + i);
    list->onFriendsUpdate(false, {}, all);
    EXPECT_EQ(userCount(), 0u);
    EXPECT_EQ(shownDeviceCount(), 0u);
}

// A new friend reported with privacy 2 gets the configured default in one SetPrivacy with
// the own device; with the setting at 2 nothing is sent. The attention count takes the
// friends whose privacy is 2 and who carry the mark of an accepted request; an accepted
// item for a user not yet listed marks nobody, not even once the user arrives.
TEST_F(FriendsComponentsTest, NewFriendsGetTheDefaultPrivacyAndAcceptedOnesAreCounted)
{
    struct Case {
        int setting;
        size_t privacyRequests;
        uint32_t carolLevel;
    };
    for (const Case& c : {Case {1, 1, 1}, Case {3, 1, 3}, Case {2, 0, 2}}) {
        SCOPED_TRACE(c.setting);
        list->clear();
        takeQueued(client);
        Settings::instance().FriendsNewFriendsPrivacy.set(c.setting);
        list->onLoginResult(1, friends::UserUpdate(), 6, u"Phone", u"");
        list->onFriendsUpdate(true, {user(10, u"bob", {}, 1), user(11, u"carol", {}, 2), user(12, u"dan")}, {});
        const std::vector<QueuedRequest> sent = takeQueued(client);
        ASSERT_EQ(sent.size(), c.privacyRequests);
        if (!sent.empty()) {
            EXPECT_EQ(sent[0].type, 4);
            ASSERT_EQ(sent[0].u16(4), 1u);
            EXPECT_EQ(sent[0].i64(6), 6);
            EXPECT_EQ(sent[0].u32(14), 11u);
            EXPECT_EQ(sent[0].body[18], uint8_t(c.setting));
        }
        friends::FriendsListViewRef view = list->view();
        EXPECT_EQ(view->findUser(11)->status(), c.carolLevel);
    }

    // Setting 2 left carol and dan undecided. Accepted items mark them; a waiting one and
    // one of a stranger do not.
    friends::FriendsItem accepted;
    accepted.direction = 1;
    accepted.state = 1;
    accepted.userId = 11;
    friends::FriendsItem waiting = accepted;
    waiting.userId = 12;
    waiting.state = 0;
    friends::FriendsItem stranger = accepted;
    stranger.userId = 40;
    list->onFriendshipRequests({stranger}, {accepted, waiting}, {});
    EXPECT_EQ(list->attentionCount(), 1u);
    list->onFriendsUpdate(false, {user(40, u"stranger", {}, 2)}, {});
    EXPECT_EQ(list->attentionCount(), 1u);
    list->setPrivacy({{11, 0}});
    EXPECT_EQ(list->attentionCount(), 0u);
    // No owner: the privacy request's failure goes to the service.
    requests.onRequestStatus(takeQueued(client).back().u32(0), 7);
    EXPECT_EQ(unhandled.failures, std::vector<std::string> {"9:7"});
}

// Renames keep the new names at once; avatars are asked for in the three sizes.
TEST_F(FriendsComponentsTest, RenamesAndAvatars)
{
    Settings::instance().FriendsNewFriendsPrivacy.set(2);
    friends::UserUpdate bob = user(10, u"bob", {device(101, 1, u"Phone")});
    friends::ProfileFieldUpdate avatar;
    avatar.id = 3;
    avatar.value.text = u"av-bob";
    avatar.value.isSet = true;
    bob.fields.push_back(avatar);
    list->onFriendsUpdate(true, {bob, user(11, u"carol")}, {});
    EXPECT_EQ(host.avatars(), (std::vector<std::string> {"10 av-bob 0", "10 av-bob 1", "10 av-bob 2"}));
    list->renameUser(10, u"Bobby");
    list->renameDevice(101, u"Car");
    {
        friends::FriendsListViewRef view = list->view();
        EXPECT_EQ(utf8(view->findUser(10)->displayName()), "Bobby");
        EXPECT_EQ(utf8(view->findUser(11)->displayName()), "carol");
        EXPECT_EQ(utf8(view->findDevice(101)->displayName()), "Car");
    }
    const std::vector<QueuedRequest> sent = takeQueued(client);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].type, 39);
    EXPECT_EQ(sent[1].type, 40);
    // A rename that times out is not undone; the service hears of it.
    clockNow += 181;
    requests.sweep();
    EXPECT_EQ(unhandled.failures, (std::vector<std::string> {"11:255", "12:255"}));
    friends::FriendsListViewRef view = list->view();
    EXPECT_EQ(utf8(view->findUser(10)->displayName()), "Bobby");
}

friends::FriendsItem item(uint8_t direction, uint8_t state, uint32_t userId, const char16_t* name)
{
    friends::FriendsItem i;
    i.direction = direction;
    i.state = state;
    i.userId = userId;
    i.name = name;
    return i;
}

// Two incoming requests in one answer: two more waiting, two notices in order, one post
// of message 45; answered outgoing ones are notices too; a later answer with nothing new
// still posts while notices wait.
TEST_F(FriendsComponentsTest, IncomingRequestsAreCountedAndQueuedAsNotices)
{
    friendship->onFriendshipRequests({item(1, 0, 30, u"zed")}, {item(0, 0, 12, u"dave"), item(0, 0, 13, u"erin")}, {});
    EXPECT_EQ(friendship->newIncomingCount(), 2u);
    EXPECT_EQ(host.noticePosts(), 1);
    EXPECT_EQ(takeEvents(), std::vector<std::string> {"requests"});
    friendship->onFriendshipRequests({}, {}, {});
    EXPECT_EQ(host.noticePosts(), 2);
    friends::FriendsItem notice;
    ASSERT_TRUE(friendship->takeNotice(notice));
    EXPECT_EQ(utf8(notice.name), "dave");
    ASSERT_TRUE(friendship->takeNotice(notice));
    EXPECT_EQ(utf8(notice.name), "erin");
    EXPECT_FALSE(friendship->takeNotice(notice));
    friendship->onFriendshipRequests({}, {}, {});
    EXPECT_EQ(host.noticePosts(), 2);

    friendship->onFriendshipRequests({}, {item(1, 1, 30, u"zed"), item(1, 2, 31, u"yan"), item(1, 0, 32, u"xi")}, {13});
    EXPECT_EQ(friendship->newIncomingCount(), 1u);
    ASSERT_TRUE(friendship->takeNotice(notice));
    EXPECT_EQ(notice.state, 1);
    ASSERT_TRUE(friendship->takeNotice(notice));
    EXPECT_EQ(notice.state, 2);
    EXPECT_FALSE(friendship->takeNotice(notice));
    friendship->onFriendshipRequests({}, {item(0, 0, 14, u"fay")}, {});
    friendship->clearNotices();
    EXPECT_FALSE(friendship->takeNotice(notice));

    // Answers: accepting marks the item, rejecting drops it, answering a stranger sends
    // and keeps nothing; sending to a user with an incoming item replaces it.
    friendship->answer(12, true);
    friendship->answer(14, false);
    friendship->answer(99, true);
    friendship->send(31, u"yan", u"again");
    {
        friends::FriendshipRequestsViewRef view = friendship->view();
        EXPECT_EQ(view->find(12)->state, 1);
        EXPECT_EQ(view->find(14), nullptr);
        EXPECT_EQ(view->find(99), nullptr);
        EXPECT_EQ(view->find(31)->direction, 1);
        EXPECT_EQ(utf8(view->find(31)->text), "again");
        size_t n = 0;
        while (view->next())
            ++n;
        EXPECT_EQ(n, 4u);
    }
    EXPECT_EQ(friendship->newIncomingCount(), 0u);
    std::vector<uint8_t> types;
    for (const QueuedRequest& r : takeQueued(client))
        types.push_back(r.type);
    EXPECT_EQ(types, (std::vector<uint8_t> {6, 6, 6, 5}));
}

// Refusals of a sent request by code: the text in a message box, the item dropped (except
// for 32), and what no text explains goes on to the service. A cancel's 36 is handled.
TEST_F(FriendsComponentsTest, RefusedRequestsAreExplainedByTheirCode)
{
    struct Case {
        uint8_t code;
        const char* text;
        bool kept;
        bool toService;
    };
    const Case cases[] = {
        {30, "The user is already your friend!", false, false},
        {31, "The user has already sent you a friendship request!", false, false},
        {32, "", true, false},
        {33, "The user has already rejected your request!", false, false},
        {34, "You have been sending too much requests lately. Please wait a little before sending more.", false, false},
        {35, "You have too many friends. Please upgrade your Kestrun.Friends account.", false, false},
        {7, "", false, true},
        {0, "", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.code));
        host.messageBoxes.clear();
        unhandled.failures.clear();
        friendship->clear();
        friendship->send(50, u"nia", u"hi");
        const uint32_t id = takeQueued(client).at(0).u32(0);
        takeEvents();
        requests.onRequestStatus(id, c.code);
        port.pump();
        EXPECT_EQ(host.messageBoxes, c.text[0] ? std::vector<std::string> {c.text} : std::vector<std::string> {});
        friends::FriendshipRequestsViewRef view = friendship->view();
        EXPECT_EQ(view->find(50) != nullptr, c.kept);
        EXPECT_EQ(unhandled.failures.size(), c.toService ? 1u : 0u);
    }
    unhandled.failures.clear();
    for (uint8_t code : {uint8_t(36), uint8_t(3)}) {
        friendship->cancel(50);
        requests.onRequestStatus(takeQueued(client).at(0).u32(0), code);
    }
    EXPECT_EQ(unhandled.failures, std::vector<std::string> {"6:3"});
    // A status for a request that no longer waits is ignored.
    EXPECT_FALSE(requests.onRequestStatus(12345, 31));
}

friends::UserInfo info(uint32_t userId, const char16_t* nick, std::vector<int64_t> devices)
{
    friends::UserInfo u;
    u.userId = userId;
    u.fields.setText(0, nick);
    for (int64_t id : devices)
        u.devices.push_back({id, u""});
    return u;
}

// 25 devices without users go out as 10, 10 and 5 ids, each batch after the answer (or
// failure) of the one before; an id in flight or asked twice is queued once; an id of a
// device without a position sends nothing; a Users answer with an unknown request id is
// ignored whole.
TEST_F(FriendsComponentsTest, PublicUsersAreFetchedTenDevicesAtATime)
{
    Settings::instance().FriendsShowPublicPeople.set(true);
    std::vector<friends::DevicePosition> positions;
    std::vector<int64_t> ids;
    for (int64_t id = 500; id < 525; ++id) {
        positions.push_back(position(id, int32_t(id), 1));
        ids.push_back(524 - (id - 500));
    }
    people->onPeoplePositions(positions, {});
    EXPECT_EQ(takeEvents(), std::vector<std::string> {"positions"});

    people->fetchUsers({999});
    EXPECT_TRUE(takeQueued(client).empty());

    std::vector<int64_t> twice = ids;
    twice.insert(twice.end(), ids.begin(), ids.end());
    people->fetchUsers(twice);
    std::vector<QueuedRequest> sent = takeQueued(client);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, 43);
    EXPECT_EQ(sent[0].u16(4), 10u);
    EXPECT_EQ(sent[0].i64(6), 500);
    // The ids in flight are not queued again; another call adds nothing while one waits.
    people->fetchUsers({500, 509});
    EXPECT_TRUE(takeQueued(client).empty());

    people->onUsers(sent[0].u32(0) + 1000, {info(70, u"pat", {500})});
    EXPECT_TRUE(takeQueued(client).empty());
    {
        friends::PublicPeopleViewRef view = people->view();
        EXPECT_EQ(view->findUser(70), nullptr);
    }

    people->onUsers(sent[0].u32(0), {info(70, u"pat", {500, 501})});
    sent = takeQueued(client);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].u16(4), 10u);
    EXPECT_EQ(sent[0].i64(6), 510);
    // A lost batch is not retried; the next one goes.
    requests.onRequestStatus(sent[0].u32(0), 9);
    sent = takeQueued(client);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].u16(4), 5u);
    EXPECT_EQ(sent[0].i64(6), 520);
    people->onUsers(sent[0].u32(0), {});
    EXPECT_TRUE(takeQueued(client).empty());
    EXPECT_TRUE(unhandled.failures.empty());

    friends::PublicPeopleViewRef view = people->view();
    ASSERT_NE(view->findUser(70), nullptr);
    EXPECT_EQ(view->findUser(70)->devices().size(), 2u);
    EXPECT_EQ(view->findDevice(501)->owner()->id(), 70u);
    EXPECT_EQ(view->findDevice(502)->owner(), nullptr);
}

// Public people keep positions only while shown, never a friend's device, and drop a
// person who became a friend at the next change of the friends list.
TEST_F(FriendsComponentsTest, PublicPeopleLeaveFriendsToTheFriendsList)
{
    Settings::instance().FriendsNewFriendsPrivacy.set(2);
    Settings::instance().FriendsShowPublicPeople.set(false);
    people->onPeoplePositions({position(600, 1, 1)}, {});
    EXPECT_TRUE(takeEvents().empty());
    {
        friends::PublicPeopleViewRef view = people->view();
        EXPECT_EQ(view->nextDevice(), nullptr);
    }
    Settings::instance().FriendsShowPublicPeople.set(true);
    list->onFriendsUpdate(true, {user(10, u"bob", {device(101, 1)})}, {});
    people->onPeoplePositions({position(600, 1, 1), position(601, 2, 2), position(101, 3, 3)}, {601});
    people->fetchUsers({600, 601});
    people->onUsers(takeQueued(client).at(0).u32(0), {info(80, u"quin", {600}), info(10, u"bob", {101})});
    {
        friends::PublicPeopleViewRef view = people->view();
        EXPECT_EQ(view->findDevice(101), nullptr);
        EXPECT_EQ(view->findUser(10), nullptr);
        EXPECT_EQ(view->findDevice(601)->place().kind(), friends::FriendsPlace::none);
        ASSERT_NE(view->findUser(80), nullptr);
    }
    // Quin becomes a friend: the list's notice drops quin and the device.
    list->onFriendsUpdate(false, {user(80, u"quin", {device(600, 1)})}, {});
    takeEvents();
    {
        friends::PublicPeopleViewRef view = people->view();
        EXPECT_EQ(view->findUser(80), nullptr);
        EXPECT_EQ(view->findDevice(600), nullptr);
        EXPECT_NE(view->findDevice(601), nullptr);
    }
    // Both a friend and a public person in one lookup: the friend wins.
    uint32_t relation = 9;
    friends::UserLookupRef lookup = directory->lookup();
    EXPECT_EQ(lookup->findUser(80, &relation).friendsUser()->id(), 80u);
    EXPECT_EQ(relation, 0u);
    EXPECT_EQ(lookup->findDevice(601, &relation).publicDevice()->id(), 601);
    EXPECT_EQ(relation, 1u);
}

friends::UserUpdate loginUser(uint32_t id)
{
    friends::UserUpdate u;
    u.userId = id;
    u.hasFields = true;
    friends::ProfileFieldUpdate nick;
    nick.id = 0;
    nick.value.text = u"ann";
    nick.value.isSet = true;
    friends::ProfileFieldUpdate avatar;
    avatar.id = 3;
    avatar.value.text = u"av-ann";
    avatar.value.isSet = true;
    u.fields = {nick, avatar};
    u.hasDevices = true;
    friends::DeviceUpdate phone;
    phone.deviceId = 6;
    phone.hasName = true;
    phone.name = u"Phone";
    friends::DeviceUpdate tablet = phone;
    tablet.deviceId = 7;
    tablet.name = u"Tablet";
    u.devices = {phone, tablet};
    return u;
}

// The profile change is a diff: only changed fields, never the avatar id; logged out it
// compares with the empty profile, which stays empty.
TEST_F(FriendsComponentsTest, ProfileUpdatesSendOnlyTheChangedFields)
{
    friends::ProfileFieldTable empty;
    own->profile(empty);
    for (uint32_t id = 0; id < friends::ProfileFieldTable::fieldCount; ++id)
        EXPECT_FALSE(empty.isSet(id)) << id;

    friends::ProfileFieldTable table;
    table.setText(1, u"Ann");
    table.setFlag(5, true);
    table.setText(3, u"avatar");
    own->updateProfile(table);
    std::vector<QueuedRequest> sent = takeQueued(client);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, 42);
    EXPECT_EQ(sent[0].u32(4), 2u);
    own->profile(empty);
    EXPECT_FALSE(empty.isSet(1));

    own->onLoginResult(1, loginUser(77), 6, u"Phone", u"");
    EXPECT_EQ(host.avatars(), (std::vector<std::string> {"77 av-ann 0", "77 av-ann 1", "77 av-ann 2"}));
    friends::ProfileFieldTable current;
    own->profile(current);
    EXPECT_EQ(utf8(current.field(0).text), "ann");
    current.setText(3, u"another avatar");
    own->updateProfile(current);
    EXPECT_TRUE(takeQueued(client).empty());
    current.setText(7, u"Berlin");
    current.clear(0);
    own->updateProfile(current);
    sent = takeQueued(client);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].u32(4), 2u);
    EXPECT_EQ(sent[0].body[8], 0);
    EXPECT_EQ(sent[0].body[9], 1);
    EXPECT_EQ(sent[0].body[10], 7);
    own->profile(current);
    EXPECT_EQ(utf8(current.field(7).text), "Berlin");

    // Own devices, presence for a device of another account, and clear.
    own->onOwnDevicesPresence({}, {7, 999});
    own->onOwnDevicesPositions({position(7, 5, 5), position(998, 1, 1)}, {});
    EXPECT_EQ(takeEvents(), (std::vector<std::string> {"presence", "positions"}));
    {
        friends::OwnAccountViewRef view = own->view();
        EXPECT_TRUE(view->findDevice(7)->isOnline());
        EXPECT_EQ(view->findDevice(7)->place().point().x, 5);
        EXPECT_EQ(view->findDevice(999), nullptr);
    }
    EXPECT_EQ(utf8(own->deviceName()), "Phone");
    own->clear();
    EXPECT_EQ(own->userId(), 77u);
    friends::OwnAccountViewRef view = own->view();
    EXPECT_EQ(view->ownUser(), nullptr);
    EXPECT_EQ(view->nextDevice(), nullptr);
}

// One lookup over the three lists: friends first, then public people, then the own
// account; the own id answers relation 2 unless a friend or a public person has it.
TEST_F(FriendsComponentsTest, LookupFindsEveryKnownUserAndDevice)
{
    Settings::instance().FriendsNewFriendsPrivacy.set(2);
    Settings::instance().FriendsShowPublicPeople.set(true);
    own->onLoginResult(1, loginUser(77), 6, u"Phone", u"");
    list->onFriendsUpdate(true, {user(10, u"bob", {device(101, 1), device(102, 0)})}, {});
    people->onPeoplePositions({position(600, 1, 1)}, {});
    uint32_t relation = 9;
    {
        friends::UserLookupRef lookup = directory->lookup();
        EXPECT_EQ(lookup->findUser(77, &relation).friendsUser()->id(), 77u);
        EXPECT_EQ(relation, 2u);
        EXPECT_EQ(lookup->findUser(10, &relation).id(), 10u);
        EXPECT_EQ(relation, 0u);
        relation = 9;
        EXPECT_FALSE(lookup->findUser(55, &relation));
        EXPECT_EQ(relation, 9u);
        EXPECT_FALSE(lookup->findDevice(102));
        EXPECT_EQ(lookup->findDeviceWithPlace(600, &relation).id(), 600);
        EXPECT_EQ(relation, 1u);
        std::vector<std::string> walk;
        while (friends::LookupDevice d = lookup->nextDevice(&relation))
            walk.push_back(std::to_string(d.id()) + ":" + std::to_string(relation));
        std::sort(walk.begin() + 2, walk.end());
        EXPECT_EQ(walk, (std::vector<std::string> {"101:0", "600:1", "6:2", "7:2"}));
    }
    // The own id as a friend's and as a public person's: the earlier source wins.
    people->fetchUsers({600});
    people->onUsers(takeQueued(client).at(0).u32(0), {info(77, u"me", {600})});
    {
        friends::UserLookupRef lookup = directory->lookup();
        EXPECT_NE(lookup->findUser(77, &relation).publicUser(), nullptr);
        EXPECT_EQ(relation, 1u);
    }
    list->onFriendsUpdate(false, {user(77, u"me too")}, {});
    friends::UserLookupRef lookup = directory->lookup();
    EXPECT_EQ(lookup->findUser(77, &relation).friendsUser()->displayName().length(), 6u);
    EXPECT_EQ(relation, 0u);
}

// Searches and profiles end with exactly one notice: the answer, or one failure for a
// refusal, a time-out or the service going offline; code 0 and unknown ids say nothing.
TEST_F(FriendsComponentsTest, SearchesAndProfilesEndWithOneNotice)
{
    const uint32_t search = directory->searchUsers(1, u"bo", 0, 20);
    const uint32_t profile = directory->requestProfile(10);
    directory->onSearchResults(search, {});
    friends::ProfileFieldTable fields;
    fields.setText(0, u"bob");
    directory->onUserProfile(profile + 100, fields);
    directory->onUserProfile(profile, fields);
    EXPECT_EQ(takeEvents(), (std::vector<std::string> {"found 0", "profile 10 bob"}));

    directory->searchUsers(1, u"x", 0, 20);
    directory->requestProfile(11);
    directory->searchUsers(1, u"y", 0, 20);
    const uint32_t silent = directory->requestProfile(12);
    requests.onRequestStatus(silent, 0);
    requests.onRequestStatus(silent - 1, 5);
    clockNow += 181;
    requests.sweep();
    directory->requestProfile(13);
    requests.cancelAll();
    const std::string unavailable = "Data is unavailable, please try again later.";
    EXPECT_EQ(takeEvents(), (std::vector<std::string> {"search failed " + unavailable, "search failed " + unavailable,
                                                        "profile failed " + unavailable,
                                                        "profile failed " + unavailable}));
    EXPECT_TRUE(unhandled.failures.empty());
}

// Messages: a confirmation without ids still goes out (with a count of 0).
TEST_F(FriendsComponentsTest, AnEmptyConfirmationIsStillSent)
{
    messages->confirm({});
    const std::vector<QueuedRequest> sent = takeQueued(client);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, 25);
    EXPECT_EQ(sent[0].body.size(), 4u);
    EXPECT_EQ(sent[0].u32(0), 0u);
}

// The session thread delivers updates, positions, presence and people while the
// application thread takes lookups (the three locks in order) and single views, renames
// and breaks: the run ends, so no lock waits on another in a cycle.
TEST_F(FriendsComponentsTest, LookupsAndAnswersOnTwoThreadsDoNotDeadlock)
{
    Settings::instance().FriendsNewFriendsPrivacy.set(1);
    Settings::instance().FriendsShowPublicPeople.set(true);
    own->onLoginResult(1, loginUser(77), 6, u"Phone", u"");
    std::atomic<bool> stop {false};
    std::thread session([&] {
        for (uint32_t round = 0; !stop && round < 2000; ++round) {
            list->onFriendsUpdate(round % 10 == 0, {user(10 + round % 5, u"f", {device(100 + round % 7, round % 3)}, 2)},
                                  {});
            list->onFriendsPresence({}, {100 + int64_t(round % 7)}, {}, {10 + round % 5});
            list->onFriendsPositions({position(100 + round % 7, int32_t(round), 0)});
            people->onPeoplePositions({position(700 + round % 9, 1, 1), position(100 + round % 7, 1, 1)}, {});
            own->onOwnDevicesPositions({position(7, int32_t(round), 1)}, {});
        }
    });
    for (int round = 0; round < 400; ++round) {
        {
            friends::UserLookupRef lookup = directory->lookup();
            uint32_t relation = 0;
            while (lookup->nextDevice(&relation)) {
            }
            lookup->findUser(77, &relation);
        }
        {
            friends::PublicPeopleViewRef view = people->view();
            view->findDeviceWithPlace(700);
        }
        people->fetchUsers({700, 701, 702});
        if (round % 50 == 0)
            list->breakFriendship(10 + uint32_t(round % 5));
        port.pump();
    }
    stop = true;
    session.join();
    port.pump();
    SUCCEED();
}

}  // namespace
