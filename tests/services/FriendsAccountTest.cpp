// The friends components against the friends test server with a scripted account: bob
// with two devices, carol, and a waiting request from dave.

#include "services/friends/FriendsService.h"

#include "support/FriendsServiceFixture.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using FriendsAccountTest = friendstest::FriendsServiceFixture;

// Each entry in "answers" pairs a request type, "on", with the messages the server sends back;
// type 0 is the login, and it brings the whole account. The %s stands after that entry inside the
// list, so text put there has to begin with a comma.
const char* const scriptedAccount = R"({"friends": {"answers": [
  {"on": 0, "send": [
    {"type": 1, "user": 77, "device": 6, "token": "tk", "fields": [[0, "ann"]], "devices": [[6, "Phone"], [7, "Tablet"]]},
    {"type": 3, "complete": 1, "users": [
      {"user": 10, "status": 1, "fields": [[0, "bob"]],
       "devices": [{"id": 101, "status": 1, "name": "Bob phone"}, {"id": 102, "status": 1, "name": "Bob car"}]},
      {"user": 11, "status": 2, "fields": [[0, "carol"], [3, "av-carol"]],
       "devices": [{"id": 111, "status": 1, "name": "Carol phone"}]}]},
    {"type": 8, "devices": [[101, 1], [111, 0]], "users": [[10, 1]]},
    {"type": 12, "positions": [[101, 1000, 2000, 1700000100, 0]]},
    {"type": 54, "devices": [[7, 1]]},
    {"type": 34, "entries": [{"list": 0, "direction": 0, "state": 0, "user": 12, "login": "dave", "message": "hi"}]}
  ]}%s]}})";

std::string account(const std::string& more = "")
{
    // The first argument of replace is the position of the two characters "%s"; with no extra
    // answers they are simply removed.
    std::string script = scriptedAccount;
    script.replace(script.find("%s"), 2, more);
    return script;
}

// The views fill from the login, the friends update, presence, positions, own presence and
// the request lists; a new friend with privacy 2 gets FriendsNewFriendsPrivacy in exactly one
// SetPrivacy, and with the setting at 2 nothing is sent.
TEST_F(FriendsAccountTest, TheScriptedAccountFillsTheViews)
{
    // privacy is the part of the SetPrivacy request expected in the server's log, or null when
    // none may be sent.
    struct Case {
        int setting;
        const char* privacy;
    };
    // In [6, 11, 1] the numbers match the own device 6, carol's user id 11 and the setting. Bob
    // arrives with status 1 already, so he needs no entry.
    for (const Case& c : {Case {1, "\"entries\": [[6, 11, 1]]"}, Case {2, nullptr}}) {
        SCOPED_TRACE(c.setting);
        // The fixture is used again for each case: the run and the settings are closed first, and
        // a new host starts its counts at zero, without which the exact count of notices would be
        // wrong in the second pass.
        stopRun();
        shutDownSettings();
        host = friendstest::RecordingHost();
        // The added answer gives an empty result to the search sent near the end of the loop.
        if (!startPeer(account(R"(, {"on": 30, "send": [{"type": 31, "items": []}]})")))
            GTEST_SKIP() << "openssl could not make the test certificates";
        Settings::instance().FriendsUserName.set(u"ann");
        Settings::instance().FriendsNewFriendsPrivacy.set(c.setting);
        startRun();
        service->setPassword(u"pw");
        service->turnOn();
        ASSERT_TRUE(waitForState(1));
        // State 1 says that the login is done, not that the messages after it have been handled.
        // This waits for one effect of each later kind: the request from dave, the own tablet
        // online, and a friend's device with an exact position.
        ASSERT_TRUE(port.pumpUntil([&] {
            if (service->friendshipRequests().newIncomingCount() != 1)
                return false;
            friends::OwnAccountViewRef own = service->ownAccount().view();
            friends::FriendsDevice* tablet = own->findDevice(7);
            if (!tablet || !tablet->isOnline())
                return false;
            // Lets go of the own account's view before the friends view is taken.
            own = nullptr;
            friends::FriendsListViewRef view = service->friendsList().view();
            friends::FriendsDevice* phone = view->findDevice(101);
            return phone && phone->isOnline() && phone->place().kind() == friends::FriendsPlace::exact;
        }));
        {
            friends::FriendsListViewRef view = service->friendsList().view();
            friends::FriendsUser* bob = view->findUser(10);
            ASSERT_NE(bob, nullptr);
            EXPECT_EQ(utf8(bob->displayName()), "bob");
            EXPECT_EQ(bob->devices().size(), 2u);
            EXPECT_TRUE(bob->isOnline());
            EXPECT_EQ(bob->status(), 1u);
            EXPECT_EQ(view->findDevice(101)->place().point().x, 1000);
            EXPECT_EQ(utf8(view->findDevice(102)->displayName()), "Bob car");
            EXPECT_FALSE(view->findDevice(111)->isOnline());
            // Carol is sent with status 2. With the setting at 1 her status changes to 1; with 2
            // it stays.
            EXPECT_EQ(view->findUser(11)->status(), uint32_t(c.setting));
        }
        {
            // 9 is none of the expected relations, so a lookup that left the variable alone would
            // be noticed. 2 is the own account and 0 a friend; the public devices test below gets
            // 1.
            uint32_t relation = 9;
            friends::UserLookupRef lookup = service->userDirectory().lookup();
            EXPECT_EQ(utf8(lookup->findUser(77, &relation).displayName()), "ann");
            EXPECT_EQ(relation, 2u);
            EXPECT_EQ(lookup->findDevice(111, &relation).id(), 111);
            EXPECT_EQ(relation, 0u);
            EXPECT_EQ(lookup->findDevice(6, &relation).id(), 6);
            EXPECT_EQ(relation, 2u);
        }
        EXPECT_EQ(utf8(service->ownAccount().deviceName()), "Phone");
        friends::FriendsItem notice;
        ASSERT_TRUE(service->friendshipRequests().takeNotice(notice));
        EXPECT_EQ(utf8(notice.name), "dave");
        EXPECT_EQ(utf8(notice.text), "hi");
        // A notice is handed out once. The request itself still waits, so attentionCount below
        // stays at 1.
        EXPECT_FALSE(service->friendshipRequests().takeNotice(notice));
        EXPECT_EQ(host.noticePosts(), 1);
        EXPECT_EQ(service->attentionCount(), 1u);
        // Carol is the one with a field 3, "av-carol", and three variants of it are expected. They
        // are searched for one by one, so neither their order nor further entries matter.
        const std::vector<std::string> avatars = host.avatars();
        for (const char* expected : {"11 av-carol 0", "11 av-carol 1", "11 av-carol 2"})
            EXPECT_NE(std::find(avatars.begin(), avatars.end(), expected), avatars.end()) << expected;
        EXPECT_GT(host.redraws(), 0);

        // A search goes out after whatever the answers made the list send: once the server
        // has it, a SetPrivacy that was sent is in the log before it.
        service->userDirectory().searchUsers(1, u"zz", 0, 10);
        ASSERT_TRUE(peer->waitFor({"\"type\": 30,"}));
        // The comma after the 4 keeps out types that merely begin with that digit, such as 43.
        const std::vector<std::string> privacy = peer->lines({"\"friends_request\": {\"type\": 4,"});
        if (c.privacy) {
            // A fatal check, because the next line reads the first element.
            ASSERT_EQ(privacy.size(), 1u);
            EXPECT_NE(privacy[0].find(c.privacy), std::string::npos) << privacy[0];
        } else {
            EXPECT_TRUE(privacy.empty());
        }
        EXPECT_EQ(service->state(), 1u);
        service->turnOff();
        ASSERT_TRUE(flush());
    }
}

// Any answer sets the flag, even an empty one: the tests use a search as a marker that earlier
// requests have been answered.
class SearchDone : public friends::UserDirectoryListener {
public:
    bool done = false;
    void usersFound(const std::vector<uint32_t>&) override { done = true; }
};

// A sent request refused with 31 shows its text and leaves; one refused with 32 stays
// silently; one never answered is gone after 180 s of the service's clock, and the service
// reconnects.
TEST_F(FriendsAccountTest, SentRequestsEndWithTheirRefusalOrTheTimeOut)
{
    // code is the status the server refuses with, or -1 for no answer at all; box is the expected
    // message text, or null for none; kept says whether the request is still in the list
    // afterwards.
    struct Case {
        int code;
        const char* box;
        bool kept;
    };
    const Case cases[] = {
        {31, "The user has already sent you a friendship request!", false},
        {32, nullptr, true},
        {-1, "Kestrun.Friends connection has been broken: Server does not respond", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        stopRun();
        shutDownSettings();
        host = friendstest::RecordingHost();
        // The new friend's SetPrivacy is answered, so that only the request times out.
        std::string answer = R"(, {"on": 30, "send": [{"type": 31, "items": []}]}, {"on": 4, "send": [{"type": 2, "status": 0}]})";
        // With -1 no answer is added for type 5, so the friendship request stays open until the
        // clock is moved.
        if (c.code >= 0)
            answer += R"(, {"on": 5, "send": [{"type": 2, "status": )" + std::to_string(c.code) + "}]}";
        if (!startPeer(account(answer)))
            GTEST_SKIP() << "openssl could not make the test certificates";
        Settings::instance().FriendsUserName.set(u"ann");
        startRun();
        service->setPassword(u"pw");
        service->turnOn();
        ASSERT_TRUE(waitForState(1));
        // The friends update (and carol's SetPrivacy) comes after the login answer.
        ASSERT_TRUE(port.pumpUntil([&] {
            friends::FriendsListViewRef view = service->friendsList().view();
            return view->findUser(11) && view->findUser(11)->status() == 1;
        }));
        SearchDone search;
        service->userDirectory().addListener(&search);
        service->friendshipRequests().send(40, u"gus", u"hello");
        // The search's answer comes after the request's: once it is here, so is the other.
        service->userDirectory().searchUsers(1, u"zz", 0, 10);
        ASSERT_TRUE(port.pumpUntil([&] { return search.done; }));
        // The listener is a local of this pass and must be taken out before it goes out of scope.
        service->userDirectory().removeListener(&search);
        if (c.code < 0) {
            // One second past the 180 second limit. The time-out is noticed in onTimer, which the
            // test calls itself instead of waiting.
            now += 181;
            service->onTimer();
        }
        // For the request that stays there is nothing to wait for, so the condition holds at once;
        // the extra pump gives an unexpected message box the chance to appear.
        ASSERT_TRUE(port.pumpUntil([&] { return c.kept || !host.messageBoxes.empty(); }));
        port.pump();
        if (c.box)
            EXPECT_EQ(host.messageBoxes, std::vector<std::string> {c.box});
        else
            EXPECT_TRUE(host.messageBoxes.empty());
        {
            friends::FriendshipRequestsViewRef view = service->friendshipRequests().view();
            EXPECT_EQ(view->find(40) != nullptr, c.kept);
        }
        // Just the time-out drops the connection: the state becomes 2 and one reconnect is left
        // waiting in host.later. A refusal leaves the service connected with nothing queued.
        EXPECT_EQ(service->state(), c.code < 0 ? 2u : 1u);
        EXPECT_EQ(host.later.size(), c.code < 0 ? 1u : 0u);
        service->turnOff();
        ASSERT_TRUE(flush());
    }
}

// 25 public devices without users are fetched as 10, 10 and 5 ids; the answer's user
// takes its devices.
TEST_F(FriendsAccountTest, PublicDevicesAreFetchedTenAtATime)
{
    std::string positions;
    std::vector<int64_t> ids;
    for (int i = 0; i < 25; ++i) {
        positions += std::string(i ? ", " : "") + R"({"device": )" + std::to_string(500 + i) +
                     R"(, "state": 0, "x": 1, "y": 2, "time": 3})";
        ids.push_back(500 + i);
    }
    // 999 is not among the positions the server sends. It must be left out, as 26 ids go in and
    // the batches below hold 25.
    ids.push_back(999);
    // Request 25 brings the positions of devices 500 to 524. Request 43 brings user 90, who owns
    // 500 and 510, two devices from different batches.
    const std::string more = R"(, {"on": 25, "send": [{"type": 49, "entries": [)" + positions +
                             R"(]}]}, {"on": 43, "send": [{"type": 44, "users": [{"user": 90, "fields": [[0, "pat"]],
                                 "devices": [[500, ""], [510, ""]]}]}]})";
    if (!startPeer(account(more)))
        GTEST_SKIP() << "openssl could not make the test certificates";
    Settings::instance().FriendsUserName.set(u"ann");
    Settings::instance().FriendsShowPublicPeople.set(true);
    startRun();
    service->setPassword(u"pw");
    service->turnOn();
    ASSERT_TRUE(waitForState(1));
    // An empty confirmation still goes out; the server answers it with the positions.
    service->messages().confirm({});
    ASSERT_TRUE(peer->waitFor({"\"type\": 25, \"messages\": []"}));
    // All positions come in one message, so the last device, 524, stands for the whole set.
    // fetchUsers needs them in place to know which ids are public devices.
    ASSERT_TRUE(port.pumpUntil([&] {
        friends::PublicPeopleViewRef view = service->publicPeople().view();
        return view->findDevice(524) != nullptr;
    }));
    service->publicPeople().fetchUsers(ids);
    ASSERT_TRUE(port.pumpUntil([&] { return peer->lines({"\"type\": 43,"}).size() == 3; }));
    const std::vector<std::string> batches = peer->lines({"\"type\": 43,"});
    // Builds the id list as the log shows it; list(520, 5) gives "devices": [520, 521, 522, 523,
    // 524]. The closing bracket is part of the text, so a batch with more ids would not match.
    auto list = [](int from, int count) {
        std::string text = "\"devices\": [";
        for (int i = 0; i < count; ++i)
            text += (i ? ", " : "") + std::to_string(from + i);
        return text + "]";
    };
    EXPECT_NE(batches[0].find(list(500, 10)), std::string::npos) << batches[0];
    EXPECT_NE(batches[1].find(list(510, 10)), std::string::npos) << batches[1];
    EXPECT_NE(batches[2].find(list(520, 5)), std::string::npos) << batches[2];
    // Two devices under pat show that the user was joined to positions already known, which had no
    // owner until then.
    ASSERT_TRUE(port.pumpUntil([&] {
        friends::PublicPeopleViewRef view = service->publicPeople().view();
        friends::PublicUser* pat = view->findUser(90);
        return pat && pat->devices().size() == 2;
    }));
    friends::UserLookupRef lookup = service->userDirectory().lookup();
    uint32_t relation = 9;
    EXPECT_EQ(utf8(lookup->findDevice(510, &relation).owner().displayName()), "pat");
    EXPECT_EQ(relation, 1u);
}

// Turns each callback into a line of text, so a test can compare what arrived and in which order.
class MessageLog : public friends::FriendsMessagesListener {
public:
    std::vector<std::string> events;
    void historyPage(uint32_t requestId, const std::vector<talks::FriendsDataRecord>& records) override
    {
        events.push_back("page " + std::to_string(requestId) + " " + std::to_string(records.size()));
    }
    void sendResult(uint32_t userId, uint32_t, uint32_t status, int64_t, uint32_t) override
    {
        events.push_back("sent " + std::to_string(userId) + " " + std::to_string(status));
    }
};

// A history page for a request that no longer waits is still delivered; a send refused
// with code 1 reports status 1 and the service reconnects.
TEST_F(FriendsAccountTest, MessagesReportLatePagesAndRefusals)
{
    // The history answer carries request id 4000 instead of the id that was asked with, which
    // makes it a page nobody waits for. Type 22, the message sent later, is refused with status 1.
    const std::string more = R"(, {"on": 28, "send": [{"type": 29, "request_id": 4000, "messages": [
        {"id": 5, "time": 1700000000, "peer": 10, "text": "late"}]}]},
      {"on": 22, "send": [{"type": 2, "status": 1}]})";
    if (!startPeer(account(more)))
        GTEST_SKIP() << "openssl could not make the test certificates";
    Settings::instance().FriendsUserName.set(u"ann");
    startRun();
    MessageLog log;
    service->messages().addListener(&log);
    service->setPassword(u"pw");
    service->turnOn();
    // Turned on again while connecting: still one login.
    service->turnOn();
    ASSERT_TRUE(waitForState(1));
    service->messages().requestHistory(10, os::DateTime(), 20, 1);
    ASSERT_TRUE(port.pumpUntil([&] { return !log.events.empty(); }));
    EXPECT_EQ(log.events, std::vector<std::string> {"page 4000 1"});
    service->messages().send(10, u"hi", false, gfx::Point());
    // Waits for both effects of the refusal, the result for the sender and the queued reconnect,
    // so that neither is checked too early.
    ASSERT_TRUE(port.pumpUntil([&] { return log.events.size() == 2 && !host.later.empty(); }));
    EXPECT_EQ(log.events.back(), "sent 10 1");
    EXPECT_EQ(service->state(), 2u);
    // One login in the log covers both calls of turnOn. The reconnect is still waiting in
    // host.later, so it has not sent a second one.
    EXPECT_EQ(peer->lines({"\"friends_request\": {\"type\": 0,"}).size(), 1u);
    // The listener sees each state once: 0 while connecting, 1 when logged in, 2 after the
    // refusal.
    EXPECT_EQ(listener.states, (std::vector<uint32_t> {0, 1, 2}));
    service->messages().removeListener(&log);
}

}  // namespace
